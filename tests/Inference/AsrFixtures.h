#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

// Path of a file in the shared speech-model fixtures, or empty when the fixtures are not available.
std::string asrFixture(const std::string& name);

// Folder of the tiny Parakeet model fixtures (ending in '/'), or empty when they are not available.
std::string parakeetFixturesDir();

// The shared fixtures' JSON manifest of this name, parsed; an empty object when it is not available.
QJsonObject asrManifest(const std::string& name);

// A tensor's shape as a manifest gives it (its "shape" array), or a list of integers (token ids).
std::vector<int64_t> manifestShape(const QJsonValue& tensor);
std::vector<int32_t> manifestInts(const QJsonValue& list);

// Raw little-endian float32 values of a file; throws when it cannot be read.
std::vector<float> readFloats(const std::string& path);

} // namespace kelvo::test

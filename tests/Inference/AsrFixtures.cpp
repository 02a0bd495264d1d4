/*
 * Locates speech-model fixtures in the shared folder's "asr" subfolder and turns manifest JSON and
 * raw float files into plain values. Path lookups and asrManifest return empty results when a
 * fixture is absent, so a caller can test for that and skip. readFloats throws when the file won't
 * open.
 */
#include "AsrFixtures.h"

#include "support/TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelvo::test {

std::string asrFixture(const std::string& name) {
    const std::string dir = sharedFixturesDir();
    if (dir.empty())
        return {};
    const std::filesystem::path p = std::filesystem::path(dir) / "asr" / name;
    return std::filesystem::exists(p) ? p.string() : std::string();
}

// The manifest stands in for the whole folder: without parakeet-tiny-random.json the result is
// empty. The trailing slash lets callers append a file name directly.
std::string parakeetFixturesDir() {
    const std::string manifest = asrFixture("parakeet-tiny-random.json");
    return manifest.empty() ? std::string() : std::filesystem::path(manifest).parent_path().string() + "/";
}

QJsonObject asrManifest(const std::string& name) {
    const std::string path = asrFixture(name);
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON, or a top level that is not an object, also gives an empty object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::vector<int64_t> manifestShape(const QJsonValue& tensor) {
    std::vector<int64_t> shape;
    for (const QJsonValue& dim : tensor.toObject().value(QStringLiteral("shape")).toArray())
        shape.push_back(dim.toInteger());
    return shape;
}

std::vector<int32_t> manifestInts(const QJsonValue& list) {
    std::vector<int32_t> out;
    for (const QJsonValue& x : list.toArray())
        out.push_back(static_cast<int32_t>(x.toInteger()));
    return out;
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    // Integer division drops a partial last value: 10 bytes give 2 floats.
    std::vector<float> out(size / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
    return out;
}

} // namespace kelvo::test

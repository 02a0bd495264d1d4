/*
 * Maps a model file read-only and walks it with one cursor, m_pos, which the bounds-checked read
 * calls advance. The header and preamble must be read first, because readTensorDirectory() starts
 * wherever the cursor stands and consumes the rest of the file. It keeps a pointer into the
 * mapping for each tensor plus an index by name, so lookups copy no data and the entries are
 * usable only while the mapping lives. Failed checks end in fail() or refuse(), which throw
 * ModelError with the path in front.
 */
#include "Inference/ModelFile.h"

#include "Inference/Dequantize.h"
#include "Inference/ModelError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kelvo {

namespace {

constexpr int64_t kMaxDim = 0x7fffffff;
// At four bytes an element this cap is 2^42 bytes, far below the 64-bit limit, so the byte size of
// an accepted float32 shape cannot wrap.
constexpr int64_t kMaxElements = int64_t{1} << 40;
constexpr int32_t kMaxNameLength = 1024;

// Stored dims (innermost first) as a shape (outermost first), for messages.
std::vector<int64_t> shapeOf(const std::vector<int32_t>& dims) {
    // Reverse iterators turn stored dims {3, 128, 1280} into the shape {1280, 128, 3}.
    return {dims.rbegin(), dims.rend()};
}

} // namespace

int64_t TensorInfo::elementCount() const {
    return Tensor::elementCount(shape);
}

// A constructor that throws never gets its destructor run, so each failure path closes the
// descriptor itself before calling fail().
ModelFile::ModelFile(const std::string& path) : m_path(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(std::string("cannot open the model file (") + std::strerror(errno) + ")");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, so the value is saved before it.
        const int err = errno;
        ::close(fd);
        fail(std::string("cannot read the model file (") + std::strerror(err) + ")");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fail("not a regular file");
    }
    m_size = static_cast<size_t>(st.st_size);
    // mmap() rejects a zero length, so an empty file gets its own message here.
    if (m_size == 0) {
        ::close(fd);
        fail("the model file is empty");
    }
    // A mapping outlives the descriptor it was made from, so the descriptor is closed whether or
    // not mmap() succeeded.
    void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED)
        fail(std::string("cannot map the model file (") + std::strerror(err) + ")");
    m_data = static_cast<const uint8_t*>(p);
}

ModelFile::~ModelFile() {
    close();
}

// The mapping keeps its address when ownership moves, so the data pointers inside the moved tensor
// entries stay valid. The source is left with a null m_data and therefore unmaps nothing when
// destroyed.
ModelFile::ModelFile(ModelFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)), m_pos(std::exchange(other.m_pos, 0)),
      m_tensors(std::move(other.m_tensors)), m_index(std::move(other.m_index)) {}

ModelFile& ModelFile::operator=(ModelFile&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before m_data and m_size are overwritten, since munmap() needs
        // both. The self-assignment test above keeps this call from unmapping the very data being
        // assigned.
        close();
        m_path = std::move(other.m_path);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_pos = std::exchange(other.m_pos, 0);
        m_tensors = std::move(other.m_tensors);
        m_index = std::move(other.m_index);
    }
    return *this;
}

void ModelFile::close() noexcept {
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
}

void ModelFile::fail(const std::string& message) const {
    throw ModelError(m_path + ": " + message);
}

void ModelFile::failTensor(std::string_view tensor, const std::string& message) const {
    fail("tensor '" + std::string(tensor) + "': " + message);
}

void ModelFile::refuse(const std::string& message) const {
    throw ModelError(m_path + ": " + message, ModelError::Kind::unsupported);
}

// Integer division drops the last three digits of the file type: 2007 gives version 2, while 7
// gives 0. One quantised tensor is enough to require a matching version, and the first one found
// is named in the message; a file without any passes whatever its type.
void ModelFile::checkQuantizationVersion(int32_t fileType) const {
    const auto quantized = std::find_if(m_tensors.begin(), m_tensors.end(),
                                        [](const TensorInfo& t) { return ggml::isQuantized(t.type); });
    if (quantized == m_tensors.end())
        return;
    // A file type below 1000 and above 1 is a quantised file from before the version was recorded;
    // 0 and 1 (all-float files) only hold blocks in this runtime's own 8-bit copies, which use the
    // current layout.
    const int32_t version = fileType / 1000;
    if (version == ggml::kQuantizationVersion || fileType == 0 || fileType == 1)
        return;
    refuse("tensor '" + quantized->name + "' is quantised in the format of quantisation version " +
           std::to_string(version) + " (file type " + std::to_string(fileType) + "); only version " +
           std::to_string(ggml::kQuantizationVersion) +
           " is supported, whose blocks are laid out differently. Use a file made by a current quantiser");
}

// Relies on m_pos never exceeding m_size, which seek() and the reads maintain. Comparing with the
// difference avoids the sum m_pos + bytes, which could wrap for a huge count.
void ModelFile::need(size_t bytes, std::string_view what) const {
    if (bytes > m_size - m_pos)
        fail("the file is truncated: " + std::string(what) + " needs " + std::to_string(bytes) +
             " bytes at offset " + std::to_string(m_pos) + ", only " + std::to_string(m_size - m_pos) +
             " remain");
}

// Dividing the remaining bytes avoids the product count · elementBytes, which could wrap: with 10
// bytes left and 4-byte values, 2 fit and a count of 3 fails. The array reads call this before
// sizing their vectors, so a corrupt count cannot cause a giant allocation.
void ModelFile::needElements(size_t count, size_t elementBytes, std::string_view what) const {
    if (count > remaining() / elementBytes)
        fail("the file is truncated: " + std::string(what) + " needs " + std::to_string(count) +
             " values of " + std::to_string(elementBytes) + " bytes at offset " + std::to_string(m_pos) +
             ", only " + std::to_string(remaining()) + " bytes remain");
}

void ModelFile::checkBytes(const TensorInfo& info) const {
    // The offset is tested before it is subtracted, so the difference in the last test cannot
    // wrap.
    if (info.data < m_data || info.offset > m_size || info.bytes > m_size - info.offset)
        failTensor(info.name, "the data lies outside the file");
    if (ggml::isQuantized(info.type) && info.cols() % ggml::kBlockSize != 0)
        failTensor(info.name, "rows are not whole blocks of 32");
    const int64_t rows = info.rows();
    const size_t rowBytes = ggml::rowBytes(info.type, info.cols());
    // Counts the whole rows that fit instead of multiplying: 100 bytes at 32 bytes a row hold 3,
    // so a shape with 4 rows is rejected. The zero test guards the division.
    if (rowBytes != 0 && static_cast<size_t>(rows) > info.bytes / rowBytes)
        failTensor(info.name, "holds " + std::to_string(info.bytes) + " bytes, fewer than its shape " +
                                  Tensor::shapeText(info.shape) + " needs");
}

// Moving exactly to the end is allowed; remaining() is then 0 and the next read of one or more
// bytes fails.
void ModelFile::seek(size_t position) {
    if (position > m_size)
        fail("seek beyond the end of the file");
    m_pos = position;
}

void ModelFile::expectMagic(uint32_t magic) {
    // Reports a tiny file as no model at all rather than as a truncated one. The magic is read at
    // the cursor, so this call belongs before the other reads.
    if (m_size < 4)
        fail("not a model file (too short for the magic number)");
    const uint32_t found = readUInt32("magic");
    if (found != magic) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "not a model file (magic 0x%08x, expected 0x%08x)", found, magic);
        fail(buf);
    }
}

int32_t ModelFile::readInt32(std::string_view what) {
    need(4, what);
    int32_t v;
    // Copied with memcpy because the cursor may stand at an unaligned offset. The bytes are taken
    // in the host's order.
    std::memcpy(&v, m_data + m_pos, 4);
    m_pos += 4;
    return v;
}

uint32_t ModelFile::readUInt32(std::string_view what) {
    // The conversion keeps the bit pattern, so a stored -1 becomes 0xffffffff.
    return static_cast<uint32_t>(readInt32(what));
}

float ModelFile::readFloat(std::string_view what) {
    need(4, what);
    float v;
    std::memcpy(&v, m_data + m_pos, 4);
    m_pos += 4;
    return v;
}

int32_t ModelFile::readInt32InRange(std::string_view what, int32_t min, int32_t max) {
    const int32_t v = readInt32(what);
    if (v < min || v > max)
        fail(std::string(what) + " is " + std::to_string(v) + ", expected " + std::to_string(min) + ".." +
             std::to_string(max));
    return v;
}

std::vector<int32_t> ModelFile::readInt32s(size_t count, std::string_view what) {
    needElements(count, 4, what);
    std::vector<int32_t> v(count);
    if (count > 0) // an empty vector's data() may be null, which memcpy must not see
        std::memcpy(v.data(), m_data + m_pos, count * 4);
    m_pos += count * 4;
    return v;
}

std::vector<uint32_t> ModelFile::readUInt32s(size_t count, std::string_view what) {
    const std::vector<int32_t> raw = readInt32s(count, what);
    return {raw.begin(), raw.end()};
}

std::vector<float> ModelFile::readFloats(size_t count, std::string_view what) {
    needElements(count, 4, what);
    std::vector<float> v(count);
    if (count > 0)
        std::memcpy(v.data(), m_data + m_pos, count * 4);
    m_pos += count * 4;
    return v;
}

// The pointer is valid only as long as the mapping, so callers that need the bytes longer must
// copy them.
const uint8_t* ModelFile::readBytes(size_t count, std::string_view what) {
    need(count, what);
    const uint8_t* p = m_data + m_pos;
    m_pos += count;
    return p;
}

std::string ModelFile::readString(std::string_view what, size_t maxLength) {
    const int32_t len = readInt32(what);
    // The sign is tested first because a negative length cast to size_t would become enormous.
    // Length 0 is accepted and gives an empty string.
    if (len < 0 || static_cast<size_t>(len) > maxLength)
        fail(std::string(what) + ": string length " + std::to_string(len) + " is out of range (0.." +
             std::to_string(maxLength) + ")");
    const uint8_t* p = readBytes(static_cast<size_t>(len), what);
    return {reinterpret_cast<const char*>(p), static_cast<size_t>(len)};
}

// Each record is three int32 values, the dims, the name without a terminator, and the data
// directly behind it with no padding. The loop has no tensor count to go by, so leftover bytes are
// parsed as another header. A second call discards the earlier entries, and a throw midway leaves
// those already read.
void ModelFile::readTensorDirectory() {
    m_tensors.clear();
    m_index.clear();
    while (m_pos < m_size) {
        const std::string where = "tensor header #" + std::to_string(m_tensors.size() + 1);
        const int32_t nDims = readInt32(where);
        const int32_t nameLength = readInt32(where);
        const int32_t rawType = readInt32(where);
        if (nDims < 0 || nDims > 4)
            fail(where + ": " + std::to_string(nDims) + " dimensions (expected 0..4)");
        if (nameLength <= 0 || nameLength > kMaxNameLength)
            fail(where + ": name length " + std::to_string(nameLength) + " is out of range");
        std::vector<int32_t> dims = readInt32s(static_cast<size_t>(nDims), where);
        const uint8_t* nameBytes = readBytes(static_cast<size_t>(nameLength), where);
        TensorInfo info;
        info.name.assign(reinterpret_cast<const char*>(nameBytes), static_cast<size_t>(nameLength));
        const auto type = ggml::typeFromInt(rawType);
        if (!type)
            failTensor(info.name, "unknown or unsupported element type " + std::to_string(rawType));
        info.type = *type;
        // Each product is checked before it is formed, so a wrapped count can never pass the limit.
        int64_t count = 1;
        // Walking the stored dims backwards builds the shape outermost first. With no dims the
        // shape stays empty.
        for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
            if (*it <= 0 || *it > kMaxDim)
                failTensor(info.name, "dimension " + std::to_string(*it) + " is out of range");
            // With count at 2^21 and a dimension of 2^20, the limit leaves room for 2^19, so the
            // tensor is refused before 2^41 is formed.
            if (*it > kMaxElements / count)
                failTensor(info.name, "too many elements (shape " + Tensor::shapeText(shapeOf(dims)) + ")");
            info.shape.push_back(*it);
            count *= *it;
        }
        if (ggml::isQuantized(info.type) && info.cols() % ggml::kBlockSize != 0)
            failTensor(info.name, "rows of " + std::to_string(info.cols()) + " " +
                                      std::string(ggml::typeName(info.type)) +
                                      " weights are not whole blocks of 32");
        info.bytes = static_cast<size_t>(info.rows()) * ggml::rowBytes(info.type, info.cols());
        if (info.bytes > remaining())
            failTensor(info.name, "the file is truncated (data needs " + std::to_string(info.bytes) +
                                      " bytes, " + std::to_string(remaining()) + " remain)");
        info.offset = m_pos;
        info.data = m_data + m_pos;
        m_pos += info.bytes;
        // Tested explicitly because emplace() would silently keep the first entry while m_tensors
        // gained a second.
        if (m_index.count(info.name))
            failTensor(info.name, "appears twice");
        // The size before push_back() is the position the new entry will take, so this line must
        // come first. Positions stay correct when the vector grows and moves its elements, which
        // pointers would not.
        m_index.emplace(info.name, m_tensors.size());
        m_tensors.push_back(std::move(info));
    }
}

// The map's transparent comparator lets a string_view be looked up without building a string. The
// returned pointer lasts until the directory is read again or this object is destroyed or assigned
// to.
const TensorInfo* ModelFile::find(std::string_view name) const {
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_tensors[it->second];
}

const TensorInfo& ModelFile::tensor(std::string_view name) const {
    const TensorInfo* t = find(name);
    if (!t)
        fail("tensor '" + std::string(name) + "' is missing");
    return *t;
}

const TensorInfo& ModelFile::tensor(std::string_view name, const std::vector<int64_t>& shape) const {
    const TensorInfo& t = tensor(name);
    // The number of dimensions must match too: {1280} and {1280, 1} differ although they hold
    // equally many elements.
    if (t.shape != shape)
        fail("tensor '" + std::string(name) + "' has shape " + Tensor::shapeText(t.shape) + ", expected " +
             Tensor::shapeText(shape));
    return t;
}

Tensor ModelFile::loadFloat(const TensorInfo& info) const {
    // Must precede the conversion, which reads as many elements as the shape promises straight
    // from the mapping.
    checkBytes(info);
    Tensor t(info.shape);
    ggml::toFloat(info.type, info.data, t.data(), t.size());
    return t;
}

} // namespace kelvo

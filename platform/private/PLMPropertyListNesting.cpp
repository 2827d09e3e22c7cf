// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/private/PLMPropertyListNesting.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// ---- XML

// Where the text continues after `end`, searched from `from`; the end of the
// data when it never comes.
size_t after(std::string_view text, size_t from, std::string_view end)
{
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

// "<!DOCTYPE …>" or, with an internal subset, "<!DOCTYPE … [ … ]>", read as
// libplist reads it.
size_t afterDeclaration(std::string_view text, size_t from)
{
    const size_t stop = text.find_first_of("[>", from);
    if (stop == std::string_view::npos) {
        return text.size();
    }
    return text[stop] == '>' ? stop + 1 : after(text, stop, "]>");
}

// Only arrays and dictionaries hold other elements in a property list.
bool isContainer(std::string_view name)
{
    return name == "array" || name == "dict";
}

// ---- Binary

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;

uint64_t bigEndian(const unsigned char *bytes, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

class BinaryDocument
{
public:
    explicit BinaryDocument(QByteArrayView data)
        : m_bytes(reinterpret_cast<const unsigned char *>(data.data())), m_size(uint64_t(data.size()))
    {
    }

    // Reads the trailer; false when it or the offset table is out of range.
    bool open()
    {
        if (m_size < kHeaderSize + kTrailerSize) {
            return false;
        }
        const unsigned char *trailer = m_bytes + m_size - kTrailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        m_topObject = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        const uint64_t tableEnd = m_size - kTrailerSize;
        return m_offsetSize >= 1 && m_offsetSize <= 8 && m_refSize >= 1 && m_refSize <= 8 && m_objectCount > 0
            && m_topObject < m_objectCount && m_tableOffset >= kHeaderSize && m_tableOffset <= tableEnd
            && m_objectCount <= (tableEnd - m_tableOffset) / m_offsetSize;
    }

    uint64_t objectCount() const { return m_objectCount; }
    uint64_t topObject() const { return m_topObject; }

    // The references an object holds: none for a leaf; nullopt when the
    // object or its references lie outside the data.
    struct References {
        bool container = false;
        uint64_t at = 0;
        uint64_t count = 0;
    };
    std::optional<References> referencesOf(uint64_t object) const
    {
        const uint64_t offset = bigEndian(m_bytes + m_tableOffset + object * m_offsetSize, m_offsetSize);
        if (offset < kHeaderSize || offset >= m_size - kTrailerSize) {
            return std::nullopt;
        }
        const unsigned char marker = m_bytes[offset];
        const unsigned kind = marker >> 4;
        // Arrays, sets and dictionaries (keys, then values).
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            return References{};
        }
        uint64_t count = marker & 0xF;
        uint64_t at = offset + 1;
        if (count == 0xF) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (at >= m_size || (m_bytes[at] >> 4) != 0x1 || (m_bytes[at] & 0xF) > 3) {
                return std::nullopt;
            }
            const unsigned width = 1u << (m_bytes[at] & 0xF);
            if (m_size - at - 1 < width) {
                return std::nullopt;
            }
            count = bigEndian(m_bytes + at + 1, width);
            at += 1 + width;
        }
        const uint64_t perEntry = kind == 0xD ? 2 : 1;
        if (count > (m_size - at) / m_refSize / perEntry) {
            return std::nullopt;
        }
        return References{true, at, count * perEntry};
    }

    uint64_t reference(const References &references, uint64_t index) const
    {
        return bigEndian(m_bytes + references.at + index * m_refSize, m_refSize);
    }

private:
    const unsigned char *m_bytes;
    uint64_t m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_topObject = 0;
    uint64_t m_tableOffset = 0;
};

// Per object: how many container levels it holds (0 for a leaf) and how many
// nodes it expands to, once it is measured.
constexpr uint16_t kUnvisited = UINT16_MAX;
constexpr uint16_t kBeingMeasured = UINT16_MAX - 1;

struct Frame {
    uint64_t object;
    BinaryDocument::References references;
    uint64_t next = 0;
    uint16_t height = 1;
    uint64_t expanded = 1;
};

} // namespace

bool PLMXMLPropertyListDepthIsWithin(QByteArrayView data, int maxContainerDepth)
{
    const std::string_view text(data.data(), size_t(data.size()));
    int depth = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('<', at);
        if (open == std::string_view::npos) {
            break;
        }
        const std::string_view rest = text.substr(open);
        if (rest.starts_with("<!--")) {
            at = after(text, open + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = after(text, open + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = after(text, open + 2, "?>");
        } else if (rest.starts_with("<!")) {
            at = afterDeclaration(text, open + 2);
        } else {
            // Like libplist: a tag ends at the first '>', whatever quotes
            // come before it, and is empty when a '/' precedes that.
            const size_t close = text.find('>', open + 1);
            if (close == std::string_view::npos) {
                break;
            }
            const bool closing = rest.starts_with("</");
            const size_t nameStart = open + (closing ? 2 : 1);
            const size_t nameEnd = std::min(text.find_first_of(" \t\r\n/<>", nameStart), close);
            if (isContainer(text.substr(nameStart, nameEnd - nameStart))) {
                if (closing) {
                    depth = std::max(depth - 1, 0);
                } else if (text[close - 1] != '/' && ++depth > maxContainerDepth) {
                    return false;
                }
            }
            at = close + 1;
        }
    }
    return true;
}

bool PLMBinaryPropertyListIsWithin(QByteArrayView data, int maxContainerDepth, quint64 maxExpandedNodes)
{
    BinaryDocument document(data);
    if (!document.open() || maxContainerDepth < 1 || maxContainerDepth >= int(kBeingMeasured)) {
        return false;
    }
    std::vector<uint16_t> height(size_t(document.objectCount()), kUnvisited);
    std::vector<uint64_t> expanded(size_t(document.objectCount()), 1);
    std::vector<Frame> stack;
    // Without sharing, a document expands to at most its own objects.
    maxExpandedNodes = std::max<quint64>(maxExpandedNodes, document.objectCount());

    // Adds a measured child to the frame at the top; false when the path
    // through it is too deep or the tree too large.
    const auto addChild = [&](uint64_t child) {
        Frame &parent = stack.back();
        parent.height = std::max<uint16_t>(parent.height, uint16_t(height[child] + 1));
        parent.expanded = saturatingAdd(parent.expanded, expanded[child]);
        return stack.size() - 1 + parent.height <= size_t(maxContainerDepth) && parent.expanded <= maxExpandedNodes;
    };
    // Starts measuring `object`: a leaf is done at once, a container is pushed.
    const auto visit = [&](uint64_t object) {
        const std::optional<BinaryDocument::References> references = document.referencesOf(object);
        if (!references) {
            return false;
        }
        if (!references->container) {
            height[object] = 0;
            return stack.empty() || addChild(object);
        }
        if (stack.size() >= size_t(maxContainerDepth)) {
            return false;
        }
        height[object] = kBeingMeasured;
        stack.push_back(Frame{object, *references});
        return true;
    };

    if (!visit(document.topObject())) {
        return false;
    }
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.references.count) {
            height[frame.object] = frame.height;
            expanded[frame.object] = frame.expanded;
            const uint64_t done = frame.object;
            stack.pop_back();
            if (!stack.empty() && !addChild(done)) {
                return false;
            }
            continue;
        }
        const uint64_t child = document.reference(frame.references, frame.next++);
        if (child >= document.objectCount() || height[child] == kBeingMeasured) {
            return false; // out of range, or an object that contains itself
        }
        if (height[child] != kUnvisited) {
            if (!addChild(child)) {
                return false;
            }
        } else if (!visit(child)) {
            return false;
        }
    }
    return expanded[document.topObject()] <= maxExpandedNodes;
}

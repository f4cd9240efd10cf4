// The serializer's text and attribute escaping against a plain reference
// written from the rules, byte by byte, over generated strings that mix
// every byte class: plain ASCII, the characters that are replaced, control
// characters, well-formed UTF-8 of each length, and broken sequences (stray
// continuation bytes, bytes that lead nothing, cut sequences, encoded
// surrogates and non-characters). Each string is written as a text node and
// as an attribute value, in a document without declared encoding (non-ASCII
// as references) and in one declared UTF-8 (bytes copied), and some strings
// are long enough to cross the writer's internal area.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::S;
using testsupport::X;

std::string hexRef(unsigned v) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return "&#x" + digits + ";";
}

bool isXmlChar(unsigned v) {
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
           (v >= 0x10000 && v <= 0x10FFFF);
}

// The character at s[i] when it is a whole, valid UTF-8 sequence: its value
// and length; nullopt otherwise (no check of over-long forms, as the writer
// makes none).
std::optional<std::pair<unsigned, size_t>> decode(const std::string &s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    unsigned v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        v = (v << 6) | (b & 0x3F);
    }
    if (!isXmlChar(v)) return std::nullopt;
    return std::make_pair(v, len);
}

// Text content; nullopt when the writer must refuse it (only without a
// declared encoding: a control character, or a non-ASCII byte that starts no
// valid character).
std::optional<std::string> referenceText(const std::string &s, bool declared) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '\r') {
            out += declared ? "&#13;" : "&#xD;";
        } else if (declared || c == '\t' || c == '\n' || (c >= 0x20 && c < 0x80)) {
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            return std::nullopt;
        } else {
            auto ch = decode(s, i);
            if (!ch) return std::nullopt;
            out += hexRef(ch->first);
            i += ch->second;
            continue;
        }
        ++i;
    }
    return out;
}

// An attribute value: never refused; a broken byte without a declared
// encoding stands for itself as a reference, and a non-ASCII last byte is
// copied.
std::string referenceAttr(const std::string &s, bool declared) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default:
            if (c < 0x80 || declared || i + 1 == s.size()) {
                out += static_cast<char>(c);
            } else if (auto ch = decode(s, i)) {
                out += hexRef(ch->first);
                i += ch->second;
                continue;
            } else {
                out += hexRef(c);
            }
            break;
        }
        ++i;
    }
    return out;
}

// Pieces of every byte class; strings are random runs of them.
const char *const kPieces[] = {
    "a", "plain words ", "Z9", "<", ">", "&", "\"", "'", "\t", "\n", "\r", "\x01", "\x1F", "\x7F",
    "\xC3\xA9", "\xD0\x96", "\xE6\x97\xA5", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBD",
    "\x80", "\xBF", "\xC3", "\xE6\x97", "\xF0\x9F\x98", "\xF8", "\xFF", "\xED\xA0\x80", "\xEF\xBF\xBE",
    "]]>", "&amp;",
};

class SaveEscapeTest : public treetest::TreeTest {};

// The body of <r a="...">...</r> in a whole-document dump, or nullopt when
// the dump gave nothing.
std::optional<std::string> dumpBody(xmlDocPtr doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    if (mem == nullptr) return std::nullopt;
    std::string all(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    size_t start = all.find("?>\n");
    if (start == std::string::npos) return "<no declaration>" + all;
    return all.substr(start + 3);
}

// The same through a save context that names UTF-8, so that its output
// buffer converts through the encoder.
std::optional<std::string> contextBody(xmlDocPtr doc) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, "UTF-8", 0);
    if (ctxt == nullptr) {
        xmlBufferFree(buf);
        return std::nullopt;
    }
    int ret = xmlSaveDoc(ctxt, doc);
    int closed = xmlSaveClose(ctxt);
    std::string all(reinterpret_cast<const char *>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    if (ret < 0 || closed < 0) return std::nullopt;
    size_t start = all.find("?>\n");
    if (start == std::string::npos) return "<no declaration>" + all;
    return all.substr(start + 3);
}

TEST_F(SaveEscapeTest, TextAndAttributesMatchTheReference) {
    uint32_t seed = 20261226;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const size_t kinds = sizeof(kPieces) / sizeof(kPieces[0]);
    for (int round = 0; round < 1500; ++round) {
        std::string s;
        // Mostly short strings; every tenth long enough to cross the writer's
        // internal area several times, so that replacements meet its end.
        size_t target = round % 10 == 9 ? 8000 + next(12000) : next(40);
        while (s.size() < target) s += kPieces[next(static_cast<uint32_t>(kinds))];
        // Some strings are only good characters: those must never be refused.
        if (round % 3 == 0) {
            std::string good;
            for (size_t i = 0; i < s.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(s[i]);
                if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r') good += s[i];
            }
            good += "\xE2\x82\xAC\xF0\x9F\x98\x80";
            s = good;
        }
        for (bool declared : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << (declared ? ", declared UTF-8" : ", no encoding")
                                              << ", length " << s.size());
            testsupport::ErrorCapture errors;
            testsupport::GenericCapture messages;
            xmlDocPtr doc = xmlNewDoc(X("1.0"));
            if (declared) doc->encoding = xmlStrdup(X("UTF-8"));
            xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
            xmlDocSetRootElement(doc, root);
            xmlAttrPtr attr = xmlNewProp(root, X("a"), nullptr);
            xmlNodePtr value = xmlNewDocText(doc, X(s));
            xmlAddChild(reinterpret_cast<xmlNodePtr>(attr), value);
            ASSERT_EQ(S(attr->children->content), s);

            // The attribute alone first: its broken bytes are reported, never fatal.
            std::optional<std::string> attrOnly = dumpBody(doc);
            ASSERT_TRUE(attrOnly.has_value());
            EXPECT_TRUE(*attrOnly == "<r a=\"" + referenceAttr(s, declared) + "\"/>\n")
                << "attribute differs from the reference";

            xmlAddChild(root, xmlNewDocText(doc, X(s)));
            std::optional<std::string> whole = dumpBody(doc);
            std::optional<std::string> text = referenceText(s, declared);
            if (text) {
                ASSERT_TRUE(whole.has_value()) << "a good text was refused";
                EXPECT_TRUE(*whole == "<r a=\"" + referenceAttr(s, declared) + "\">" + *text + "</r>\n")
                    << "text differs from the reference";
                if (declared) {
                    EXPECT_TRUE(contextBody(doc) == whole) << "the encoder's route differs";
                }
            } else {
                EXPECT_FALSE(whole.has_value()) << "a text with a bad byte was written";
                EXPECT_TRUE(errors.has(XML_FROM_OUTPUT, XML_SAVE_NOT_UTF8) ||
                            errors.has(XML_FROM_OUTPUT, XML_SAVE_CHAR_INVALID));
            }
            xmlFreeDoc(doc);
        }
    }
}

// Names, prefixes and references written after texts of every length
// around the size of the writer's internal area, so that each of them is
// cut by its end at every position.
TEST_F(SaveEscapeTest, NamesAcrossTheWritersArea) {
    const std::string name = "abcdefghijklmnopqrstu";
    for (size_t len = 8100; len < 8300; ++len) {
        SCOPED_TRACE(::testing::Message() << "text of " << len << " bytes");
        xmlDocPtr doc = xmlNewDoc(X("1.0"));
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlAddChild(root, xmlNewDocText(doc, X(std::string(len, 'x'))));
        xmlNodePtr child = xmlNewChild(root, nullptr, X(name), nullptr);
        xmlNsPtr ns = xmlNewNs(child, X("urn:p"), X("pfx"));
        xmlSetNs(child, ns);
        xmlNewProp(child, X("attribute-name-long"), X("v"));
        xmlAddChild(root, xmlNewReference(doc, X("ent-name")));
        std::optional<std::string> body = dumpBody(doc);
        ASSERT_TRUE(body.has_value());
        EXPECT_TRUE(*body == "<r>" + std::string(len, 'x') + "<pfx:" + name +
                                 " xmlns:pfx=\"urn:p\" attribute-name-long=\"v\"/>&ent-name;</r>\n");
        xmlFreeDoc(doc);
    }
}

}  // namespace

// Random call scripts for the streaming writer, shared by its fuzz harness
// and the expat oracle test: the script is read from bytes, run against a
// writer, and, when it is well nested (one root, no raw text), also recorded
// as what a reader must find: element names with their attributes, the
// text, comments and PIs. Comments and PIs whose text they cannot hold must
// be refused; CDATA sections hold any text ("]]>" and characters the output
// encoding lacks split them).
#ifndef OSTREL2_FUZZ_WRITER_SCRIPT_H
#define OSTREL2_FUZZ_WRITER_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

namespace writerscript {

// What a reader of a well-nested script's output must report.
struct Expected {
    std::string elements;  // "<name a=v ...>" per element, in document order
    std::string text;      // text and CDATA content, concatenated
    std::string comments;  // comment texts, each followed by '|'
    std::string pis;       // "target content|" per PI
};

class Runner {
public:
    Runner(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // Runs the script; returns whether it stayed well nested with every
    // call accepted (only then is expected() meaningful).
    bool run(xmlTextWriterPtr w) {
        pos_ = 0;
        uint8_t mode = byte();
        free_ = (mode & 1) != 0;
        if (mode & 2) xmlTextWriterSetQuoteChar(w, '\'');
        if (free_ && (mode & 4)) {
            xmlTextWriterSetIndent(w, 1);
            xmlTextWriterSetIndentString(w, reinterpret_cast<const xmlChar *>("\t"));
        }
        if (mode & 8) {
            latin1_ = (mode & 16) != 0;
            const char *enc = latin1_ ? "ISO-8859-1" : "UTF-8";
            call(w, xmlTextWriterStartDocument(w, nullptr, enc, nullptr));
        }
        startElement(w);  // the root
        int steps = 0;
        while (pos_ < size_ && steps++ < 2000) step(w);
        closeOpenTag();
        call(w, xmlTextWriterEndDocument(w));
        return !free_ && ok_;
    }

    const Expected &expected() const { return exp_; }

private:
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // A short text over an alphabet with the characters to escape and those
    // that end comments, PIs and CDATA sections.
    std::string text() {
        static const char *const kPieces[] = {"a", "b", " ", "<", ">", "&", "\"", "'", "\xC3\xA9",
                                              "\xE2\x82\xAC", "\n", "\t", "-", "]", "?", "x"};
        std::string s;
        int n = byte() % 12;
        for (int i = 0; i < n; i++) s += kPieces[byte() % 16];
        return s;
    }

    void call(xmlTextWriterPtr, int rc) {
        if (rc < 0) ok_ = false;
    }

    static const xmlChar *X(const std::string &s) {
        return reinterpret_cast<const xmlChar *>(s.c_str());
    }

    void closeOpenTag() {
        if (tagOpen_) {
            exp_.elements += ">";
            tagOpen_ = false;
        }
    }

    // Whether a comment or PI can hold the text in the output's encoding:
    // the euro sign is the one character of the alphabet Latin-1 lacks,
    // and a reference in a comment or PI would be read as written.
    bool holdable(const std::string &t) const {
        return !latin1_ || t.find('\xE2') == std::string::npos;
    }

    // A comment cannot hold "--" nor end with "-": such text is refused and
    // nothing is written. A comment written all the same shows in the
    // output's reading.
    void comment(xmlTextWriterPtr w) {
        std::string t = text();
        int rc = xmlTextWriterWriteComment(w, X(t));
        bool fits = t.find("--") == std::string::npos && (t.empty() || t.back() != '-') &&
                    holdable(t);
        if (fits || rc >= 0) {
            call(w, rc);
            exp_.comments += t + "|";
        }
    }

    void startElement(xmlTextWriterPtr w) {
        closeOpenTag();
        uint8_t b = byte();
        std::string name = std::string(1, static_cast<char>('a' + b % 3));
        int rc;
        if (b & 8) {
            rc = xmlTextWriterStartElementNS(w, X("p"), X(name), X("urn:p"));
            name = "p:" + name;
        } else {
            rc = xmlTextWriterStartElement(w, X(name));
        }
        call(w, rc);
        exp_.elements += "<" + name;
        tagOpen_ = true;
        attrs_ = 0;
        depth_++;
        rooted_ = true;
    }

    void step(xmlTextWriterPtr w) {
        uint8_t op = byte();
        bool inside = depth_ > 0;
        switch (op % (free_ ? 12 : 9)) {
        case 0:
        case 1:
            if (free_ || inside) startElement(w);
            break;
        case 2:
            if (free_ || inside) {
                closeOpenTag();
                call(w, (op & 16) ? xmlTextWriterFullEndElement(w) : xmlTextWriterEndElement(w));
                if (depth_ > 0) depth_--;
            }
            break;
        case 3:
            if (free_ || tagOpen_) {
                std::string name = "k" + std::to_string(attrs_++);
                std::string value = text();
                int rc;
                if (op & 16) {
                    rc = xmlTextWriterWriteAttributeNS(w, X("q"), X(name), X("urn:q"), X(value));
                    name = "q:" + name;
                } else {
                    rc = xmlTextWriterWriteAttribute(w, X(name), X(value));
                }
                call(w, rc);
                exp_.elements += " " + name + "=" + value;
            }
            break;
        case 4:
            if (free_ || inside) {
                closeOpenTag();
                std::string t = text();
                call(w, xmlTextWriterWriteString(w, X(t)));
                exp_.text += t;
            }
            break;
        case 5: {
            closeOpenTag();
            comment(w);
            break;
        }
        case 6:
            if (free_ || inside) {
                closeOpenTag();
                // A "]]>" inside is written as two sections.
                std::string t = text();
                call(w, xmlTextWriterWriteCDATA(w, X(t)));
                exp_.text += t;
            }
            break;
        case 7: {
            closeOpenTag();
            std::string t = text();
            while (!t.empty() && (t[0] == ' ' || t[0] == '\n' || t[0] == '\t')) t.erase(0, 1);
            int rc = xmlTextWriterWritePI(w, X("pi"), t.empty() ? nullptr : X(t));
            // A PI cannot hold "?>": refused, and nothing is written. A PI
            // written all the same shows in the output's reading.
            if ((t.find("?>") == std::string::npos && holdable(t)) || rc >= 0) {
                call(w, rc);
                exp_.pis += "pi " + t + "|";
            }
            break;
        }
        case 8:
            if (free_ || inside) {
                closeOpenTag();
                char bytes[6] = {static_cast<char>(byte()), static_cast<char>(byte()),
                                 static_cast<char>(byte()), 0, 0, 0};
                call(w, (op & 16) ? xmlTextWriterWriteBinHex(w, bytes, 0, 3)
                                  : xmlTextWriterWriteBase64(w, bytes, 0, 3));
                static const char kHex[] = "0123456789ABCDEF";
                static const char kB64[] =
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                auto u = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
                if (op & 16) {
                    for (int i = 0; i < 3; i++) {
                        exp_.text += kHex[u(i) >> 4];
                        exp_.text += kHex[u(i) & 15];
                    }
                } else {
                    exp_.text += kB64[u(0) >> 2];
                    exp_.text += kB64[((u(0) & 3) << 4) | (u(1) >> 4)];
                    exp_.text += kB64[((u(1) & 15) << 2) | (u(2) >> 6)];
                    exp_.text += kB64[u(2) & 63];
                }
            }
            break;
        // Free scripts only: raw text, declarations and stray ends.
        case 9:
            call(w, xmlTextWriterWriteRaw(w, X(text())));
            break;
        case 10:
            call(w, (op & 16) ? xmlTextWriterStartDTD(w, X("r"), nullptr, X(text()))
                              : xmlTextWriterWriteDTDInternalEntity(w, op & 32, X("e"), X(text())));
            break;
        case 11:
            switch (byte() % 6) {
            case 0: call(w, xmlTextWriterEndAttribute(w)); break;
            case 1: call(w, xmlTextWriterEndDTD(w)); break;
            case 2: call(w, xmlTextWriterStartAttributeNS(w, X("q"), X("z"), X(text()))); break;
            case 3: call(w, xmlTextWriterStartPI(w, X("t"))); break;
            case 4: call(w, xmlTextWriterStartCDATA(w)); break;
            default: call(w, xmlTextWriterWriteFormatString(w, "%d%s", op, "x")); break;
            }
            break;
        }
        if (!free_ && depth_ == 0 && rooted_) {
            // After the root only comments and PIs may follow.
            while (pos_ < size_) {
                uint8_t b = byte();
                if (b % 2) comment(w);
            }
        }
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool free_ = false;
    bool latin1_ = false;
    bool ok_ = true;
    bool tagOpen_ = false;
    bool rooted_ = false;
    int attrs_ = 0;
    int depth_ = 0;
    Expected exp_;
};

// What a document holds, in the form of Expected (a walk without recursion).
inline Expected readTree(xmlDocPtr doc) {
    Expected got;
    auto str = [](const xmlChar *s) { return std::string(s ? reinterpret_cast<const char *>(s) : ""); };
    auto qname = [&](xmlNodePtr n) {
        std::string name = str(n->name);
        return n->ns != nullptr && n->ns->prefix != nullptr ? str(n->ns->prefix) + ":" + name : name;
    };
    xmlNodePtr cur = doc->children;
    while (cur != nullptr) {
        switch (cur->type) {
        case XML_ELEMENT_NODE: {
            got.elements += "<" + qname(cur);
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
                std::string name = str(a->name);
                if (a->ns != nullptr && a->ns->prefix != nullptr) name = str(a->ns->prefix) + ":" + name;
                xmlChar *v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                got.elements += " " + name + "=" + str(v);
                xmlFree(v);
            }
            got.elements += ">";
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE: got.text += str(cur->content); break;
        case XML_COMMENT_NODE: got.comments += str(cur->content) + "|"; break;
        case XML_PI_NODE: got.pis += str(cur->name) + " " + str(cur->content) + "|"; break;
        default: break;
        }
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur->next == nullptr) {
            cur = cur->parent;
            if (cur == reinterpret_cast<xmlNodePtr>(doc)) cur = nullptr;
        }
        if (cur != nullptr) cur = cur->next;
    }
    return got;
}

}  // namespace writerscript

#endif  // OSTREL2_FUZZ_WRITER_SCRIPT_H

// The pull reader's sequence of nodes beside a walk of the tree that the
// parser builds from the same bytes: shared by the reader's harness and its
// tests. Both sides give (kind, depth, name, value) per node in document
// order, elements with content at their start and at their end, elements
// without content once; blank text counts as text.
#ifndef OSTREL2_FUZZ_READER_WALK_H
#define OSTREL2_FUZZ_READER_WALK_H

#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

namespace readerwalk {

struct Step {
    int type;
    int depth;
    std::string name;
    std::string value;
    bool operator==(const Step &o) const {
        return type == o.type && depth == o.depth && name == o.name && value == o.value;
    }
};

inline std::string str(const xmlChar *s) {
    return s != nullptr ? std::string(reinterpret_cast<const char *>(s)) : std::string();
}

inline std::string format(const std::vector<Step> &steps) {
    std::string out;
    for (const Step &s : steps)
        out += std::to_string(s.type) + " " + std::to_string(s.depth) + " " + s.name + " [" +
               s.value + "]\n";
    return out;
}

// The reader's current node as a step.
inline Step current(xmlTextReaderPtr r) {
    int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
        type = XML_READER_TYPE_TEXT;
    const bool hasValue = type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT;
    return Step{type, xmlTextReaderDepth(r), str(xmlTextReaderConstName(r)),
                hasValue ? str(xmlTextReaderConstValue(r)) : std::string()};
}

// Reads to the end (at most `cap` nodes); the last read's result.
inline int readAll(xmlTextReaderPtr r, std::vector<Step> &out, size_t cap = 1u << 20) {
    int ret;
    while ((ret = xmlTextReaderRead(r)) == 1) {
        if (out.size() >= cap) return 2;
        out.push_back(current(r));
    }
    return ret;
}

// The element start directly followed by its own end becomes one node, as
// the tree shows an element without content.
inline std::vector<Step> collapsed(const std::vector<Step> &in) {
    std::vector<Step> out;
    for (size_t i = 0; i < in.size(); i++) {
        out.push_back(in[i]);
        if (in[i].type == XML_READER_TYPE_ELEMENT && i + 1 < in.size() &&
            in[i + 1].type == XML_READER_TYPE_END_ELEMENT && in[i + 1].depth == in[i].depth &&
            in[i + 1].name == in[i].name)
            i++;
    }
    return out;
}

inline std::string qname(const xmlNode *n) {
    if (n->ns != nullptr && n->ns->prefix != nullptr) return str(n->ns->prefix) + ":" + str(n->name);
    return str(n->name);
}

inline Step treeStep(const xmlNode *n, int depth, bool end) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
        return Step{end ? XML_READER_TYPE_END_ELEMENT : XML_READER_TYPE_ELEMENT, depth, qname(n),
                    ""};
    case XML_TEXT_NODE:
        return Step{XML_READER_TYPE_TEXT, depth, "#text", str(n->content)};
    case XML_CDATA_SECTION_NODE:
        return Step{XML_READER_TYPE_CDATA, depth, "#cdata-section", str(n->content)};
    case XML_COMMENT_NODE:
        return Step{XML_READER_TYPE_COMMENT, depth, "#comment", str(n->content)};
    case XML_PI_NODE:
        return Step{XML_READER_TYPE_PROCESSING_INSTRUCTION, depth, str(n->name), str(n->content)};
    case XML_ENTITY_REF_NODE:
        return Step{XML_READER_TYPE_ENTITY_REFERENCE, depth, str(n->name), ""};
    case XML_DTD_NODE:
        return Step{XML_READER_TYPE_DOCUMENT_TYPE, depth, str(n->name), ""};
    default:
        return Step{-1, depth, str(n->name), ""};
    }
}

// The walk of the document's tree, without recursion.
inline std::vector<Step> walkTree(const xmlDoc *doc) {
    std::vector<Step> out;
    const xmlNode *cur = doc->children;
    int depth = 0;
    while (cur != nullptr) {
        const bool enter = cur->type == XML_ELEMENT_NODE && cur->children != nullptr;
        out.push_back(treeStep(cur, depth, false));
        if (enter) {
            cur = cur->children;
            depth++;
            continue;
        }
        while (cur != nullptr && cur->next == nullptr) {
            cur = cur->parent;
            depth--;
            if (cur == nullptr || cur->type == XML_DOCUMENT_NODE) return out;
            out.push_back(treeStep(cur, depth, true));
        }
        if (cur != nullptr) cur = cur->next;
    }
    return out;
}

}  // namespace readerwalk

#endif  // OSTREL2_FUZZ_READER_WALK_H

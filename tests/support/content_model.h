// A reader of content models written as in a DTD, for the validation tests
// and benchmarks (no test framework needed).
#ifndef OSTREL2_TESTS_SUPPORT_CONTENT_MODEL_H
#define OSTREL2_TESTS_SUPPORT_CONTENT_MODEL_H

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/valid.h>

#include "test_support.h"  // beside this file, for the benchmarks too

namespace testsupport {

// A particle tree for a model written as in a DTD, such as "(a , (b | c)* ,
// d?)" or "(#PCDATA | a)*"; groups nest to the right, as the parser makes
// them. NULL on a syntax error.
class ModelParser {
public:
    explicit ModelParser(const char *text) : p_(text) {}
    xmlElementContentPtr parse() {
        xmlElementContentPtr c = particle();
        skip();
        if (c != nullptr && *p_ != 0) {
            xmlFreeElementContent(c);
            return nullptr;
        }
        return c;
    }

private:
    void skip() {
        while (*p_ == ' ') p_++;
    }
    void occurrence(xmlElementContentPtr c) {
        switch (*p_) {
            case '?': c->ocur = XML_ELEMENT_CONTENT_OPT; p_++; break;
            case '*': c->ocur = XML_ELEMENT_CONTENT_MULT; p_++; break;
            case '+': c->ocur = XML_ELEMENT_CONTENT_PLUS; p_++; break;
            default: break;
        }
    }
    xmlElementContentPtr particle() {
        skip();
        xmlElementContentPtr c = nullptr;
        if (*p_ == '(') {
            p_++;
            std::vector<xmlElementContentPtr> items;
            char sep = 0;
            for (;;) {
                xmlElementContentPtr item = particle();
                if (item == nullptr) return freeAll(items);
                items.push_back(item);
                skip();
                if (*p_ == ')') { p_++; break; }
                if ((*p_ != ',' && *p_ != '|') || (sep != 0 && *p_ != sep)) return freeAll(items);
                sep = *p_++;
            }
            c = items.back();
            for (size_t i = items.size() - 1; i-- > 0;) {
                xmlElementContentPtr g = xmlNewElementContent(
                    nullptr, sep == ',' ? XML_ELEMENT_CONTENT_SEQ : XML_ELEMENT_CONTENT_OR);
                g->c1 = items[i];
                g->c2 = c;
                items[i]->parent = g;
                c->parent = g;
                c = g;
            }
        } else if (std::strncmp(p_, "#PCDATA", 7) == 0) {
            p_ += 7;
            c = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_PCDATA);
        } else {
            const char *start = p_;
            while (*p_ != 0 && std::strchr(" ,|()?*+", *p_) == nullptr) p_++;
            if (p_ == start) return nullptr;
            std::string name(start, p_);
            c = xmlNewElementContent(X(name), XML_ELEMENT_CONTENT_ELEMENT);
        }
        occurrence(c);
        return c;
    }
    static xmlElementContentPtr freeAll(std::vector<xmlElementContentPtr> &items) {
        for (auto *c : items) xmlFreeElementContent(c);
        return nullptr;
    }
    const char *p_;
};

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_CONTENT_MODEL_H

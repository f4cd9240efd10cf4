// Fuzzes DTD content models: their compilation and determinism verdict,
// and the validation of children lists against them.
//
// Input: the model up to the first newline (as written after the element's
// name in a declaration), then one children list per line (names separated
// by spaces). The document declares r with the model, every child EMPTY,
// and holds the first list; it is parsed with validation.
// Properties: the verdict is 0 or 1 and stays; a model the parser
// published is a whole expression that runs; each list streamed through
// push validation and through the published expression gets the same
// answer, and for a deterministic model the same as tree validation.
#include "fuzz_common.h"

#include <cctype>
#include <set>

namespace {

constexpr size_t kMaxInput = 4096;
constexpr size_t kMaxChildren = 64;
// The closure of a long model is quadratic in it: bounded, but slow under
// the sanitizers.
constexpr size_t kMaxModel = 1024;

std::vector<std::string> names(const std::string &line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < line.size() && out.size() < kMaxChildren) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Names made only of ASCII letters and digits, so that they stay names.
bool plainName(const std::string &n) {
    if (n.empty() || n.size() > 16 || n == "r" || !std::isalpha(static_cast<unsigned char>(n[0])))
        return false;
    for (char ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
    return true;
}

// 1 accepted, 0 refused, -1 when the expression could not run.
int runExpression(xmlRegexpPtr model, const std::vector<std::string> &children) {
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(model, nullptr, nullptr);
    if (exec == nullptr) return -1;
    int ret = 0;
    for (const std::string &c : children) {
        ret = xmlRegExecPushString(exec, fuzzutil::X(c), nullptr);
        if (ret < 0) break;
    }
    if (ret >= 0) ret = xmlRegExecPushString(exec, nullptr, nullptr);
    xmlRegFreeExecCtxt(exec);
    if (ret == 1) return 1;
    return ret == 0 || ret == -1 ? 0 : -1;
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    std::string model = in.until('\n');
    if (model.size() > kMaxModel) return 0;
    std::vector<std::vector<std::string>> lists;
    std::set<std::string> declared;
    while (in.left() > 0 && lists.size() < 8) {
        std::vector<std::string> list;
        for (const std::string &n : names(in.until('\n')))
            if (plainName(n)) list.push_back(n);
        for (const std::string &n : list) declared.insert(n);
        lists.push_back(list);
    }
    if (lists.empty()) lists.emplace_back();
    std::string doc = "<!DOCTYPE r [<!ELEMENT r " + model + ">";
    for (const std::string &n : declared)
        if (n != "r") doc += "<!ELEMENT " + n + " EMPTY>";
    doc += "]><r>";
    for (const std::string &n : lists[0]) doc += "<" + n + "/>";
    doc += "</r>";
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "m.xml", nullptr,
                                   XML_PARSE_DTDVALID | XML_PARSE_NONET);
    if (tree == nullptr) return 0;
    xmlElementPtr decl = tree->intSubset != nullptr
                             ? xmlGetDtdElementDesc(tree->intSubset, fuzzutil::X("r"))
                             : nullptr;
    xmlNodePtr root = xmlDocGetRootElement(tree);
    if (decl != nullptr && decl->etype == XML_ELEMENT_TYPE_ELEMENT && decl->contModel != nullptr &&
        root != nullptr) {
        xmlRegexpPtr compiled = decl->contModel;
        int det = xmlRegexpIsDeterminist(compiled);
        FUZZ_CHECK("content_model", det == 0 || det == 1);
        for (const std::vector<std::string> &list : lists) {
            int expr = runExpression(compiled, list);
            // The same children streamed through push validation.
            xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
            if (ctxt == nullptr) break;
            int pushed = xmlValidatePushElement(ctxt, tree, root, root->name);
            bool whole = true;
            for (const std::string &c : list) {
                xmlNodePtr child = xmlNewDocNode(tree, nullptr, fuzzutil::X(c), nullptr);
                if (child == nullptr) {
                    whole = false;
                    break;
                }
                pushed &= xmlValidatePushElement(ctxt, tree, child, child->name);
                pushed &= xmlValidatePopElement(ctxt, tree, child, child->name);
                xmlFreeNode(child);
            }
            pushed &= xmlValidatePopElement(ctxt, tree, root, root->name);
            while (ctxt->vstateNr > 0) xmlValidatePopElement(ctxt, tree, root, root->name);
            xmlFreeValidCtxt(ctxt);
            if (!whole) break;
            if (expr >= 0) {
                // Push validation also judges each child's own declaration,
                // and every one is declared EMPTY and has no children.
                FUZZ_CHECK("content_model", pushed == expr);
            }
            if (det == 1 && expr >= 0 && &list == &lists[0]) {
                ctxt = xmlNewValidCtxt();
                if (ctxt == nullptr) break;
                int judged = xmlValidateOneElement(ctxt, tree, root);
                xmlFreeValidCtxt(ctxt);
                FUZZ_CHECK("content_model", (judged == 1) == (expr == 1));
            }
        }
        xmlRegexpPrint(fuzzutil::devNull(), compiled);
        FUZZ_CHECK("content_model", xmlRegexpIsDeterminist(compiled) == det);
    }
    xmlFreeDoc(tree);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}

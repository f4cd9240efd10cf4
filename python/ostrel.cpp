// The module ostrel2mod: its definition and method table, its start-up, the
// memory-debugging methods and the glue that walks and edits nodes directly.
//
// Every method runs with the interpreter lock held and never releases it, so
// the process-wide state below needs no lock of its own.
#include "python/bridges_internal.h"
#include "python/errors_internal.h"
#include "python/module_internal.h"
#include "python/sax_internal.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// ---- memory debugging --------------------------------------------------------

// Whether the module switched the library to its debugging allocator (for
// good), whether a measurement runs and from which count; the hooks found
// before the switch, in the order xmlMemGet gives them.
struct MemoryDebugState {
    bool installed = false;
    bool counting = false;
    long base = 0;
    xmlFreeFunc savedFree = nullptr;
    xmlMallocFunc savedMalloc = nullptr;
    xmlReallocFunc savedRealloc = nullptr;
    xmlStrdupFunc savedStrdup = nullptr;
};
MemoryDebugState memoryDebug;

long debugMemory(int activate) {
    MemoryDebugState &m = memoryDebug;
    if (activate == 0) {
        long ret = m.counting ? xmlMemUsed() - m.base : 0;
        m.counting = false;
        return ret;
    }
    long ret = 0;
    if (!m.installed) {
        xmlMemGet(&m.savedFree, &m.savedMalloc, &m.savedRealloc, &m.savedStrdup);
        bool already = m.savedFree == xmlMemFree && m.savedMalloc == xmlMemMalloc &&
                       m.savedRealloc == xmlMemRealloc && m.savedStrdup == xmlMemoryStrdup;
        // Blocks made before the switch stay the runtime's; the debugging
        // allocator hands them back to it when they are freed.
        if (!already) {
            int rc = xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
            if (rc < 0) return rc;
        }
        m.base = xmlMemUsed();
    } else if (!m.counting) {
        m.base = xmlMemUsed();
    } else {
        ret = xmlMemUsed() - m.base;
    }
    m.installed = true;
    m.counting = true;
    return ret;
}

// ---- node glue helpers -------------------------------------------------------

// Parses a one-handle argument tuple; *out is NULL for None and for a
// cleared handle.
template <typename T>
bool oneHandle(PyObject *args, const char *format, const char *method, T **out) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, format, &obj)) return false;
    return ostrel_unwrapAs(obj, method, 1, out);
}

// The kind word of a record behind a handle. Python code may hand over any
// pointer, so the word is read as a plain number, never trusted to be one of
// the kinds.
int kindOf(const xmlNode *node) {
    int kind;
    static_assert(sizeof kind == sizeof node->type);
    std::memcpy(&kind, &node->type, sizeof kind);
    return kind;
}

bool isDocument(const xmlNode *node) {
    return kindOf(node) == XML_DOCUMENT_NODE || kindOf(node) == XML_HTML_DOCUMENT_NODE;
}

bool isNamespace(const xmlNode *node) { return kindOf(node) == XML_NAMESPACE_DECL; }

// The kinds whose children and last fields the navigation reads.
bool hasChildList(const xmlNode *node) {
    switch (kindOf(node)) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DTD_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return true;
    default:
        return false;
    }
}

constexpr const char *kKindWords[] = {
    "element",       "attribute",      "text",        "cdata",          "entity_ref",
    "entity",        "pi",             "comment",     "document_xml",   "doctype",
    "fragment",      "notation",       "document_html", "dtd",          "elem_decl",
    "attribute_decl", "entity_decl",   "namespace",   "xinclude_start", "xinclude_end",
};
static_assert(std::size(kKindWords) == static_cast<std::size_t>(XML_XINCLUDE_END));

}  // namespace

int ostrel_deprecationWarning(const char *name) {
    return PyErr_WarnFormat(PyExc_PendingDeprecationWarning, 1,
                            "ostrel2mod.%s is deprecated and will be removed in future versions",
                            name);
}

// ---- methods -----------------------------------------------------------------

extern "C" {

static PyObject *ostrel_xmlMemoryUsed(PyObject *, PyObject *) {
    return PyLong_FromLong(xmlMemUsed());
}

static PyObject *ostrel_xmlDebugMemory(PyObject *, PyObject *args) {
    int activate;
    if (!PyArg_ParseTuple(args, "i:xmlDebugMemory", &activate)) return nullptr;
    return PyLong_FromLong(debugMemory(activate));
}

static PyObject *ostrel_xmlDumpMemory(PyObject *, PyObject *) {
    if (memoryDebug.installed) xmlMemoryDump();
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *ostrel_xmlPythonCleanupParser(PyObject *, PyObject *) {
    ostrel_releaseXPathRegistry();
    xmlCleanupParser();
    // The clean-up emptied the library's input table, the binding's handler
    // with it.
    ostrel_forgetInputHandler();
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *ostrel_name(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:name", "name", &node)) return nullptr;
    if (node == nullptr) Py_RETURN_NONE;
    if (isDocument(node)) return ostrel_xmlCharPtrConstWrap(reinterpret_cast<xmlDoc *>(node)->URL);
    if (isNamespace(node)) return ostrel_xmlCharPtrConstWrap(reinterpret_cast<xmlNs *>(node)->prefix);
    return ostrel_xmlCharPtrConstWrap(node->name);
}

static PyObject *ostrel_children(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:children", "children", &node)) return nullptr;
    if (node == nullptr || !hasChildList(node)) Py_RETURN_NONE;
    return ostrel_xmlNodePtrWrap(node->children);
}

static PyObject *ostrel_last(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:last", "last", &node)) return nullptr;
    if (node == nullptr || !hasChildList(node)) Py_RETURN_NONE;
    return ostrel_xmlNodePtrWrap(node->last);
}

static PyObject *ostrel_parent(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:parent", "parent", &node)) return nullptr;
    if (node == nullptr || isDocument(node) || isNamespace(node)) Py_RETURN_NONE;
    switch (kindOf(node)) {
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        Py_RETURN_NONE;
    default:
        return ostrel_xmlNodePtrWrap(node->parent);
    }
}

static PyObject *ostrel_next(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:next", "next", &node)) return nullptr;
    if (node == nullptr || isDocument(node)) Py_RETURN_NONE;
    if (isNamespace(node)) return ostrel_xmlNsPtrWrap(reinterpret_cast<xmlNs *>(node)->next);
    return ostrel_xmlNodePtrWrap(node->next);
}

static PyObject *ostrel_prev(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:prev", "prev", &node)) return nullptr;
    if (node == nullptr || isDocument(node) || isNamespace(node)) Py_RETURN_NONE;
    return ostrel_xmlNodePtrWrap(node->prev);
}

static PyObject *ostrel_doc(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:doc", "doc", &node)) return nullptr;
    if (node == nullptr || isDocument(node) || isNamespace(node)) Py_RETURN_NONE;
    return ostrel_xmlDocPtrWrap(node->doc);
}

static PyObject *ostrel_properties(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:properties", "properties", &node)) return nullptr;
    if (node == nullptr || kindOf(node) != XML_ELEMENT_NODE) Py_RETURN_NONE;
    return ostrel_xmlAttrPtrWrap(node->properties);
}

static PyObject *ostrel_type(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:type", "type", &node)) return nullptr;
    if (node == nullptr) Py_RETURN_NONE;
    int kind = kindOf(node);
    if (kind < 1 || kind > XML_XINCLUDE_END) Py_RETURN_NONE;
    return ostrel_constcharPtrWrap(kKindWords[kind - 1]);
}

static PyObject *ostrel_xmlNewNode(PyObject *, PyObject *args) {
    const char *name;
    if (!PyArg_ParseTuple(args, "s:xmlNewNode", &name)) return nullptr;
    xmlNodePtr node = xmlNewNode(nullptr, asXml(name));
    if (ostrel_pendingError()) {
        xmlFreeNode(node);
        return nullptr;
    }
    return ostrel_xmlNodePtrWrap(node);
}

static PyObject *ostrel_xmlNodeRemoveNsDef(PyObject *, PyObject *args) {
    PyObject *obj;
    const char *href;
    if (!PyArg_ParseTuple(args, "Oz:xmlNodeRemoveNsDef", &obj, &href)) return nullptr;
    xmlNode *node;
    if (!ostrel_unwrapAs(obj, "xmlNodeRemoveNsDef", 1, &node)) return nullptr;
    if (node == nullptr || kindOf(node) != XML_ELEMENT_NODE) Py_RETURN_NONE;
    if (href == nullptr) {
        // The whole chain goes to the caller.
        xmlNs *chain = node->nsDef;
        node->nsDef = nullptr;
        return ostrel_xmlNsPtrWrap(chain);
    }
    xmlNs *prev = nullptr;
    for (xmlNs *ns = node->nsDef; ns != nullptr; prev = ns, ns = ns->next) {
        if (!xmlStrEqual(ns->href, asXml(href))) continue;
        if (prev == nullptr)
            node->nsDef = ns->next;
        else
            prev->next = ns->next;
        ns->next = nullptr;
        return ostrel_xmlNsPtrWrap(ns);
    }
    Py_RETURN_NONE;
}

static PyObject *ostrel_xmlNodeGetNs(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:xmlNodeGetNs", "xmlNodeGetNs", &node)) return nullptr;
    if (node == nullptr) Py_RETURN_NONE;
    if (kindOf(node) == XML_ELEMENT_NODE) return ostrel_xmlNsPtrWrap(node->ns);
    if (kindOf(node) == XML_ATTRIBUTE_NODE)
        return ostrel_xmlNsPtrWrap(reinterpret_cast<xmlAttr *>(node)->ns);
    Py_RETURN_NONE;
}

static PyObject *ostrel_xmlNodeGetNsDefs(PyObject *, PyObject *args) {
    xmlNode *node;
    if (!oneHandle(args, "O:xmlNodeGetNsDefs", "xmlNodeGetNsDefs", &node)) return nullptr;
    if (node == nullptr || kindOf(node) != XML_ELEMENT_NODE) Py_RETURN_NONE;
    return ostrel_xmlNsPtrWrap(node->nsDef);
}

static PyObject *ostrel_nodeHash(PyObject *, PyObject *args) {
    void *p;
    if (!oneHandle(args, "O:nodeHash", "nodeHash", &p)) return nullptr;
    if (p == nullptr) return PyLong_FromLong(0);
    return PyLong_FromVoidPtr(p);
}

static PyObject *ostrel_compareNodesEqual(PyObject *, PyObject *args) {
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, "OO:compareNodesEqual", &first, &second)) return nullptr;
    void *a, *b;
    if (!ostrel_unwrap(first, "compareNodesEqual", 1, &a) ||
        !ostrel_unwrap(second, "compareNodesEqual", 2, &b))
        return nullptr;
    return Py_BuildValue("i", a == b ? 1 : 0);
}

static PyObject *ostrel_addLocalCatalog(PyObject *, PyObject *args) {
    PyObject *obj;
    const char *url;
    if (!PyArg_ParseTuple(args, "Os:addLocalCatalog", &obj, &url)) return nullptr;
    xmlParserCtxt *ctxt;
    if (!ostrel_unwrapAs(obj, "addLocalCatalog", 1, &ctxt)) return nullptr;
    if (ctxt != nullptr) ctxt->catalogs = xmlCatalogAddLocal(ctxt->catalogs, asXml(url));
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

}  // extern "C"

// ---- the method table --------------------------------------------------------

namespace {

#define ROW(name) \
    MethodRow { #name, ostrel_##name }

// Glue methods that carry library-style names: they sort in among the
// generated wrappers.
constexpr MethodRow kNamedGlueRows[] = {
    ROW(htmlCreatePushParser),   ROW(htmlSAXParseFile),         ROW(xmlCreatePushParser),
    ROW(xmlSAXParseFile),        ROW(xmlCreateInputBuffer),   ROW(xmlCreateOutputBuffer),    ROW(xmlDebugMemory),
    ROW(xmlDumpMemory),          ROW(xmlMemoryUsed),            ROW(xmlNewNode),
    ROW(xmlNodeGetNs),           ROW(xmlNodeGetNsDefs),         ROW(xmlPythonCleanupParser),
    ROW(xmlRegisterXPathFunction), ROW(xmlSetEntityLoader),     ROW(xmlXPathRegisterVariable),
};

// The wrapper generator's rows, one per wrapped library function; the table
// takes them when the generator has written them.
const MethodRow kGeneratedRows[] = {
#if __has_include("python/generated_rows.inc")
#include "python/generated_rows.inc"
#endif
    {nullptr, nullptr},
};

// The hand-written extras, after the sorted block, in this order. The rows
// of the XML Schema validation context (xmlSchemaSetValidErrors and
// xmlSchemaFreeValidCtxt, after xmlRelaxNGFreeValidCtxt) join once that
// context has its error setters and getters.
constexpr MethodRow kExtraRows[] = {
    ROW(name),   ROW(children), ROW(properties), ROW(last),
    ROW(prev),   ROW(next),     ROW(parent),     ROW(type),
    ROW(doc),    ROW(xmlNewNode), ROW(xmlNodeRemoveNsDef),
    ROW(xmlSetValidErrors), ROW(xmlFreeValidCtxt),
    ROW(serializeNode), ROW(saveNodeTo),
    {"outputBufferCreate", ostrel_xmlCreateOutputBuffer},
    ROW(outputBufferGetPythonFile), ROW(xmlOutputBufferClose), ROW(xmlOutputBufferFlush),
    ROW(xmlSaveFileTo), ROW(xmlSaveFormatFileTo),
    {"inputBufferCreate", ostrel_xmlCreateInputBuffer},
    {"setEntityLoader", ostrel_xmlSetEntityLoader},
    ROW(xmlRegisterErrorHandler), ROW(xmlParserCtxtSetErrorHandler),
    ROW(xmlParserCtxtGetErrorHandler), ROW(xmlFreeParserCtxt),
    ROW(xmlTextReaderSetErrorHandler), ROW(xmlTextReaderGetErrorHandler), ROW(xmlFreeTextReader),
    ROW(addLocalCatalog),
    ROW(xmlRelaxNGSetValidErrors), ROW(xmlRelaxNGFreeValidCtxt),
    ROW(xmlC14NDocDumpMemory), ROW(xmlC14NDocSaveTo),
    ROW(getObjDesc), ROW(compareNodesEqual), ROW(nodeHash),
    ROW(xmlRegisterInputCallback), ROW(xmlUnregisterInputCallback),
};

#undef ROW

constexpr std::size_t kSortedCapacity = std::size(kNamedGlueRows) + std::size(kGeneratedRows);
constexpr std::size_t kTableCapacity = kSortedCapacity + std::size(kExtraRows) + 1;

// The table handed to the interpreter: the sorted block (byte order of the
// names), the extras, and the all-zero end row.
PyMethodDef methodTable[kTableCapacity];

PyMethodDef rowOf(const MethodRow &row) {
    return PyMethodDef{row.name, row.function, METH_VARARGS, nullptr};
}

void buildMethodTable() {
    std::size_t n = 0;
    for (const MethodRow &row : kNamedGlueRows) methodTable[n++] = rowOf(row);
    for (const MethodRow &row : kGeneratedRows)
        if (row.name != nullptr) methodTable[n++] = rowOf(row);
    std::sort(methodTable, methodTable + n, [](const PyMethodDef &a, const PyMethodDef &b) {
        return std::strcmp(a.ml_name, b.ml_name) < 0;
    });
    for (const MethodRow &row : kExtraRows) methodTable[n++] = rowOf(row);
    methodTable[n] = PyMethodDef{nullptr, nullptr, 0, nullptr};
}

PyModuleDef moduleDefinition = {
    PyModuleDef_HEAD_INIT,
    "ostrel2mod",  // m_name
    nullptr,       // m_doc
    -1,            // m_size: the state is process-wide
    methodTable,   // m_methods
    nullptr,       // m_slots
    nullptr,       // m_traverse
    nullptr,       // m_clear
    nullptr,       // m_free
};

// The extension interface this module is written against.
constexpr int kApiVersion = 1013;

}  // namespace

extern "C" PyMODINIT_FUNC PyInit_ostrel2mod(void) {
    static const bool tableBuilt = (buildMethodTable(), true);
    (void)tableBuilt;
    PyObject *module = PyModule_Create2(&moduleDefinition, kApiVersion);
    if (module == nullptr) return nullptr;
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, pythonGenericErrorFunc);
    xmlThrDefSetGenericErrorFunc(nullptr, pythonGenericErrorFunc);
    return module;
}

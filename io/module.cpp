// Dynamic modules over the platform's loader (dlopen, dlsym, dlclose).
#include <dlfcn.h>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/module.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"

struct xmlModule {
    xmlChar *name;  // as given to xmlModuleOpen
    void *handle;   // the loader's handle
};

namespace {

// Every module report is fatal and carries no context, node or location;
// the subject (a library or symbol name) travels as the second string.
void moduleError(int code, const char *msg, const char *subject) {
    if (subject != nullptr)
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_MODULE, code,
                        XML_ERR_FATAL, nullptr, 0, nullptr, subject, nullptr, 0, 0, msg,
                        subject);
    else
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_MODULE, code,
                        XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg);
}

// The name a report shows for a module opened without one.
const char *displayName(const char *name) {
    return name != nullptr ? name : "(null)";
}

}  // namespace

extern "C" {

xmlModulePtr xmlModuleOpen(const char *filename, int options) {
    (void)options;  // binding is always immediate and global
    auto *module = static_cast<xmlModule *>(xmlMalloc(sizeof(xmlModule)));
    if (module == nullptr) {
        ostrel2::errMemory(XML_FROM_MODULE, "creating module");
        return nullptr;
    }
    module->name = nullptr;
    module->handle = nullptr;
    // A NULL name opens the program itself, as the loader does.
    module->handle = dlopen(filename, RTLD_NOW | RTLD_GLOBAL);
    if (module->handle == nullptr) {
        xmlFree(module);
        moduleError(XML_MODULE_OPEN, "failed to open %s\n", displayName(filename));
        return nullptr;
    }
    module->name = xmlStrdup(reinterpret_cast<const xmlChar *>(filename));
    return module;
}

int xmlModuleSymbol(xmlModulePtr module, const char *name, void **result) {
    if (module == nullptr || name == nullptr || result == nullptr) {
        moduleError(XML_MODULE_OPEN, "null parameter\n", nullptr);
        return -1;
    }
    dlerror();  // a symbol may legitimately be NULL: only the loader's error counts
    *result = dlsym(module->handle, name);
    if (dlerror() != nullptr) {
        moduleError(XML_MODULE_OPEN, "failed to find symbol: %s\n", name);
        return -1;
    }
    return 0;
}

int xmlModuleClose(xmlModulePtr module) {
    if (module == nullptr) {
        moduleError(XML_MODULE_CLOSE, "null module pointer\n", nullptr);
        return -1;
    }
    if (dlclose(module->handle) != 0) {
        moduleError(XML_MODULE_CLOSE, "failed to close: %s\n",
                    displayName(reinterpret_cast<const char *>(module->name)));
        return -2;
    }
    return xmlModuleFree(module);
}

int xmlModuleFree(xmlModulePtr module) {
    if (module == nullptr) {
        moduleError(XML_MODULE_CLOSE, "null module pointer\n", nullptr);
        return -1;
    }
    xmlFree(module->name);
    xmlFree(module);
    return 0;
}

}  // extern "C"

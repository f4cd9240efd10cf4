/* The whole public interface of the library. */
#ifndef OSTREL2_H
#define OSTREL2_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/version.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/chars.h>
#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/list.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/threads.h>
#include <ostrel2/encoding.h>
#include <ostrel2/uri.h>
#include <ostrel2/io.h>
#include <ostrel2/http.h>
#include <ostrel2/module.h>
#include <ostrel2/regexp.h>
#include <ostrel2/automata.h>
#include <ostrel2/unicode.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>
#include <ostrel2/entities.h>
#include <ostrel2/xmlsave.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>
#include <ostrel2/catalog.h>
#include <ostrel2/xpath.h>
#include <ostrel2/pattern.h>
#include <ostrel2/xpathinternals.h>
#include <ostrel2/schemas.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/xmlwriter.h>
#include <ostrel2/debug.h>

#endif /* OSTREL2_H */

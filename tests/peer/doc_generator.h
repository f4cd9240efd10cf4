// A small grammar-driven generator of XML documents for the differential
// test, and the single-byte mutations applied to each document. Everything
// is driven by one fixed-seed generator, so a run is the same on every
// machine and a failing document can be reproduced from its index.
#ifndef OSTREL2_TESTS_PEER_DOC_GENERATOR_H
#define OSTREL2_TESTS_PEER_DOC_GENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

namespace peertest {

// splitmix64: tiny, fast and the same everywhere.
class Rng {
public:
    // The seed is the whole state, so equal seeds give equal sequences.
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // The state advances by a fixed step and wraps modulo 2^64. The mixing below works on the
        // copy z, so it does not feed back into the state.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n).
    unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(next() % n); }
    // chance(25) holds for the draws 0 to 24 out of 0 to 99. chance(0) never holds and chance(100)
    // always does, yet each still uses up one draw.
    bool chance(unsigned percent) { return below(100) < percent; }
    // N is deduced from the array, so the index stays in range when entries are added. Adding one
    // still changes which entry a given draw selects.
    template <class T, size_t N>
    const T &pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    uint64_t state_;
};

// Writes a document front to back into out_, with a random draw at each choice. Later parts depend
// on what earlier ones recorded: entities_ holds the entities that may be referenced, scopes_ the
// namespace declarations of the open elements, and asciiOnly_ whether ordinary pieces may hold raw
// non-ASCII bytes. Adding, removing or reordering a draw changes the rest of that document and all
// later ones from the same seed.
class DocGenerator {
public:
    explicit DocGenerator(uint64_t seed) : rng_(seed) {}

    std::string document() {
        // The random generator is not reset here, so a document depends on the calls before it.
        // Reproducing one by index means generating those before it as well.
        scopes_.clear();
        entities_.clear();
        out_.clear();
        // One document in four carries constructs near the edges of the
        // grammar, some well-formed and some not.
        hazards_ = rng_.chance(25);
        bool utf16 = rng_.chance(5);
        // The byte order mark and then the XML declaration come before anything else, since the
        // grammar allows neither further on.
        if (rng_.chance(5)) out_ += "\xEF\xBB\xBF";
        if (rng_.chance(60)) xmlDecl();
        misc();
        // The attribute lists written in the DTD also name r, so their defaults apply to the root
        // element.
        std::string root = "r";
        if (rng_.chance(55)) doctype(root);
        misc();
        element(root, 0, true);
        misc();
        // Converts only when the text has no UTF-8 mark, which would end up behind the UTF-16 one,
        // and no encoding declaration, which would contradict the new bytes.
        if (utf16 && out_.rfind("\xEF\xBB\xBF", 0) != 0 && out_.find("encoding=") == std::string::npos)
            return toUtf16(out_, rng_.chance(50));
        return out_;
    }

    // The document in UTF-16 with a byte order mark. Bytes that are not
    // well-formed UTF-8 become U+FFFD, which keeps them out of the
    // comparison of decoders.
    static std::string toUtf16(const std::string &in, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // Appends one 16-bit code unit in the chosen byte order: 0x00E9 becomes 00 E9 in
        // big-endian and E9 00 in little-endian.
        auto unit = [&](unsigned u) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        };
        for (size_t i = 0; i < in.size();) {
            unsigned char c = static_cast<unsigned char>(in[i]);
            unsigned cp = 0xFFFD;
            // The sequence length comes from the leading bits: 0 means one byte, 110 two, 1110
            // three and 11110 four. Any other byte, such as a stray continuation byte, gives 0.
            size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // A byte that can't start a sequence, or a sequence cut off by the end of the input,
            // becomes one U+FFFD and advances by one byte, so the loop always moves on.
            if (n == 0 || i + n > in.size()) {
                i++;
            } else {
                // The mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
                cp = n == 1 ? c : c & (0x7F >> n);
                bool ok = true;
                for (size_t k = 1; k < n; k++) {
                    unsigned char t = static_cast<unsigned char>(in[i + k]);
                    ok = ok && (t >> 6) == 2;
                    cp = (cp << 6) | (t & 0x3F);
                }
                // Surrogates and values above 0x10FFFF have the right bit pattern but are not
                // characters. ED A0 80 decodes to 0xD800 and becomes a single U+FFFD.
                if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
                // After a bad continuation byte only the lead byte is skipped, so the next byte is
                // decoded afresh. E2 82 '<' gives two U+FFFD and keeps the '<'.
                i += ok ? n : 1;
            }
            if (cp >= 0x10000) {
                // Splits the value into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
                // gives 0xD83D and 0xDE00.
                cp -= 0x10000;
                unit(0xD800 | (cp >> 10));
                unit(0xDC00 | (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
        return out;
    }

    // Hands out the generator itself, not a copy, so a caller's draws also shift the documents
    // that follow.
    Rng &rng() { return rng_; }
    // The last document was written to be well-formed (no edge constructs).
    bool plain() const { return !hazards_; }

private:
    struct Binding {
        std::string prefix;  // empty: the default namespace
        std::string uri;
    };

    void xmlDecl() {
        out_ += "<?xml version=";
        out_ += quoted("1.0");
        if (rng_.chance(50)) {
            static const char *const encodings[] = {"UTF-8", "utf-8", "ISO-8859-1", "US-ASCII"};
            std::string enc = rng_.pick(encodings);
            // Only declare a single-byte encoding when the body stays ASCII.
            asciiOnly_ = enc != "UTF-8" && enc != "utf-8";
            out_ += " encoding=" + quoted(enc);
        } else {
            asciiOnly_ = false;
        }
        // The grammar fixes the order version, encoding, standalone, so this must stay after the
        // encoding.
        if (rng_.chance(25)) out_ += std::string(" standalone=") + quoted(rng_.chance(50) ? "yes" : "no");
        out_ += "?>";
        if (rng_.chance(70)) out_ += "\n";
    }

    // Writes zero to two comments, processing instructions or runs of white space. It is called
    // outside the root element, where character data is not allowed.
    void misc() {
        int n = static_cast<int>(rng_.below(3));
        for (int i = 0; i < n; i++) {
            switch (rng_.below(3)) {
            case 0: comment(); break;
            case 1: pi(); break;
            default: out_ += rng_.chance(50) ? "\n" : " \r\n\t"; break;
            }
        }
    }

    void doctype(const std::string &root) {
        out_ += "<!DOCTYPE " + root;
        if (rng_.chance(15)) out_ += " SYSTEM " + quoted("none.dtd");
        out_ += " [";
        // One to five declarations, so the internal subset is never empty.
        int n = 1 + static_cast<int>(rng_.below(5));
        for (int i = 0; i < n; i++) {
            out_ += rng_.chance(50) ? "\n  " : " ";
            if (hazards_ && rng_.chance(25)) {
                static const char *const edges[] = {
                    "<!ENTITY lt '&#38;#60;'>",                    // predefined, redeclared rightly
                    "<!ENTITY amp '&'>",                           // predefined, redeclared wrongly
                    "<!ENTITY bad '<a>'>",                         // unbalanced when used
                    "<!ENTITY esc '&#60;b/&#62;'>",                // markup through references
                    "<!ENTITY lit \"'&#34;\">",
                    "<!ENTITY ext SYSTEM 'ext.xml'>",               // external, never read
                    "<!NOTATION gif SYSTEM 'viewer'><!ENTITY pic SYSTEM 'p.gif' NDATA gif>",
                    "<!ATTLIST r xmlns:dp CDATA #FIXED 'urn:dp' dp:a CDATA 'pa'>",
                    "<!ATTLIST a t NMTOKENS #IMPLIED n ID #IMPLIED>",
                    "<!ATTLIST r e (x|y) 'x' f NOTATION (gif) #IMPLIED>",
                    "<!ELEMENT a (#PCDATA|b)*>",
                    "<!ELEMENT b (a, (c|x-y)?, b*)>",
                    "<!ELEMENT c EMPTY>",
                    "<!-- in -- dtd -->",
                    "<?pi in dtd?>",
                    "<!ENTITY % pe 'x'>",
                    "<!ENTITY ent\x01 'x'>",
                    "<!ENTITY e 'x' >",
                    "<!ATTLIST r d CDATA #REQUIRED>",
                    "<!ELEMENT r (#PCDATA)>",
                };
                // Takes the place of an ordinary declaration. Entities declared here are not added
                // to entities_, so only the edge strings in attributes() and text() refer to them,
                // whether or not this document happened to declare them.
                out_ += rng_.pick(edges);
                continue;
            }
            switch (rng_.below(7)) {
            case 0:
            case 1:
            case 2: entityDecl(); break;
            // May be written more than once. A repeated element declaration is a validity error,
            // not a well-formedness error.
            case 3: out_ += "<!ELEMENT " + root + " ANY>"; break;
            case 4: attlistDecl(); break;
            case 5: comment(); break;
            default: pi(); break;
            }
        }
        out_ += "\n]>";
        if (rng_.chance(50)) out_ += "\n";
    }

    void entityDecl() {
        // Numbered by the count so far, so the names e0, e1 and so on are unique within the
        // document.
        std::string name = "e" + std::to_string(entities_.size());
        std::string value;
        switch (rng_.below(5)) {
        case 0: value = "plain text"; break;
        // Character references are expanded at the declaration, so the replacement text is "a
        // &amp; b <c/> d", and using the entity in content creates an element c.
        case 1: value = "a &#38;amp; b &#x3C;c/&#x3E; d"; break;
        case 2: value = "<i>in</i> &amp; out"; break;
        // Refers to the entity declared just before, as in e1 = "[&e0;]". References only point
        // backwards and the new name is added last, so no entity can contain itself.
        case 3: value = entities_.empty() ? "&#233;t&#233;" : "[&" + entities_.back() + ";]"; break;
        default: value = asciiOnly_ ? "tab\there" : "caf\xC3\xA9 \xE4\xB8\xAD"; break;
        }
        // The literal's own quote never appears inside it.
        char q = rng_.chance(50) ? '"' : '\'';
        out_ += "<!ENTITY " + name + " " + q + value + q + ">";
        entities_.push_back(name);
    }

    void attlistDecl() {
        switch (rng_.below(3)) {
        case 0: out_ += "<!ATTLIST r d CDATA \"dflt\">"; break;
        // A tokenized type has its spaces trimmed and collapsed, so the default is reported as "x
        // y". The declared names t, d, id and k are also among those attributes() writes, so
        // explicit values meet declared types.
        case 1: out_ += "<!ATTLIST a t NMTOKENS \"  x   y \">"; break;
        default: out_ += "<!ATTLIST b id ID #IMPLIED k CDATA #IMPLIED>"; break;
        }
    }

    void comment() {
        // No body contains "--" or ends in a hyphen, either of which would make the comment
        // ill-formed.
        static const char *const bodies[] = {"", " c ", "a-b", " x > y & z ", "\r\nline\r\n"};
        out_ += std::string("<!--") + rng_.pick(bodies) + "-->";
    }

    void pi() {
        static const char *const targets[] = {"pi", "go", "x-y", "a.b"};
        static const char *const datas[] = {"", " ", " data", " k=\"v\" ?", "  two  words ", " <&>"};
        out_ += std::string("<?") + rng_.pick(targets) + rng_.pick(datas) + "?>";
    }

    // The value must contain neither kind of quote, since either may be chosen. The callers pass
    // fixed strings without any.
    std::string quoted(const std::string &v) {
        char q = rng_.chance(50) ? '"' : '\'';
        return q + v + q;
    }

    std::string elementName(bool root, const std::string &rootName) {
        if (root) return rootName;
        static const char *const locals[] = {"a", "b", "c", "item", "x-y", "n.m", "_u", "\xC3\xA9l"};
        std::string local = rng_.pick(locals);
        // The one non-ASCII name gives way to "z" when the declared encoding is a single-byte one.
        if (asciiOnly_ && static_cast<unsigned char>(local[0]) >= 0x80) local = "z";
        std::string prefix = prefixInScope();
        return prefix.empty() ? local : prefix + ":" + local;
    }

    // A bound prefix, or "" one time in two.
    std::string prefixInScope() {
        std::vector<std::string> prefixes;
        // Covers the bindings of all open elements, including the one being written. A prefix
        // declared at several levels is collected several times and is picked more often.
        for (const auto &b : scopes_)
            if (!b.prefix.empty()) prefixes.push_back(b.prefix);
        if (prefixes.empty() || rng_.chance(50)) return "";
        return prefixes[rng_.below(static_cast<unsigned>(prefixes.size()))];
    }

    std::string attrValue(char quote) {
        std::string v;
        int n = static_cast<int>(rng_.below(4));
        for (int i = 0; i < n; i++) {
            switch (rng_.below(10)) {
            case 0: v += "&amp;"; break;
            case 1: v += "&lt;&gt;"; break;
            case 2: v += "&quot;&apos;"; break;
            // A tab or newline written as a character reference survives attribute normalization,
            // while the literal ones in case 5 turn into spaces.
            case 3: v += "&#38;&#x41;&#9;&#10;"; break;
            case 4: v += asciiOnly_ ? "&#233;" : "\xC3\xA9\xF0\x9F\x98\x80"; break;
            case 5: v += "\t a\r\nb \n"; break;
            // Writes the quote that does not delimit this value, which is why the caller passes
            // its own.
            case 6: v += quote == '"' ? "'" : "\""; break;
            case 7:
                if (!entities_.empty()) {
                    v += "&" + entities_[rng_.below(static_cast<unsigned>(entities_.size()))] + ";";
                    break;
                }
                // With no entity declared there is nothing to refer to, so plain text is used
                // instead.
                [[fallthrough]];
            default: v += "v>w"; break;
            }
        }
        return v;
    }

    // Records the new namespace declarations in scopes_ before it picks attribute prefixes, so an
    // attribute can use a prefix declared in the same tag. The caller removes them again when the
    // element ends.
    void attributes(size_t scopeStart, bool root) {
        // Namespace declarations first, then ordinary attributes; the parser
        // must resolve prefixes whatever the order, so mix them sometimes.
        std::string decls;
        if (rng_.chance(root ? 60 : 20)) {
            static const char *const uris[] = {"urn:d", "http://example.com/d", ""};
            std::string uri = rng_.pick(uris);
            // An empty URI undeclares the default namespace. On the root a real URI replaces it,
            // so the empty form is left to nested elements.
            if (uri.empty() && root) uri = "urn:d";
            decls += " xmlns=" + quoted(uri);
            scopes_.push_back({"", uri});
        }
        if (rng_.chance(root ? 70 : 25)) {
            static const char *const prefixes[] = {"p", "q", "ns1"};
            static const char *const uris[] = {"urn:p", "urn:q", "http://example.com/p?x=1&amp;y"};
            std::string prefix = rng_.pick(prefixes);
            std::string uri = rng_.pick(uris);
            decls += " xmlns:" + prefix + "=" + quoted(uri);
            scopes_.push_back({prefix, uri});
        }
        std::string atts;
        static const char *const names[] = {"k", "id", "t", "long-name", "d"};
        unsigned n = rng_.below(4);
        std::vector<std::string> used;
        for (unsigned i = 0; i < n; i++) {
            std::string name = rng_.pick(names);
            std::string prefix = prefixInScope();
            std::string qname = prefix.empty() ? name : prefix + ":" + name;
            bool dup = false;
            for (const auto &u : used) dup = dup || u == qname;
            // A repeated name is dropped and not redrawn, so the zero to three attributes of n are
            // an upper limit.
            if (dup) continue;
            used.push_back(qname);
            char q = rng_.chance(50) ? '"' : '\'';
            std::string sp = rng_.chance(80) ? " " : "\n\t";
            atts += sp + qname + (rng_.chance(85) ? "=" : " = ") + q + attrValue(q) + q;
        }
        (void)scopeStart;
        if (hazards_ && rng_.chance(20)) {
            static const char *const edges[] = {
                " k='1' k='2'",                                   // repeated attribute
                " xmlns:a='urn:same' xmlns:b='urn:same' a:z='1' b:z='2'",  // same expanded name
                " xmlns:a='urn:same' a:z='1' z='2'",              // different expanded names
                " u:z='1'",                                       // unbound prefix
                " xmlns:e=''",                                    // undeclaring a prefix
                " xmlns=''",                                      // undeclaring the default
                " xmlns:xml='http://www.w3.org/XML/1998/namespace'",
                " xmlns:xml='urn:other'",
                " xmlns:xmlns='urn:other'",
                " xmlns:o='http://www.w3.org/XML/1998/namespace'",
                " xmlns:o='http://www.w3.org/2000/xmlns/'",
                " xml:lang='en' xml:space='preserve'",
                " xmlns:a:b='urn:x'",
                " a:b:c='1'",
                " k=\"a<b\"",
                " k='&#60;&#x3c;'",
                " k=v",
                " k='a'k2='b'",
                " 1k='a'",
                " k='\xC3\xA9\xCC\x80'",
                " \xCC\x80k='a'",
                " k\xC2\xB7='a'",
                " k='&esc;'",
                " k='&lit;&amp;'",
                " k='&ext;'",
                " k='&pic;'",
                " k='&bad;'",
            };
            // Bindings made by an edge string are not added to scopes_, so generated names do not
            // rely on them.
            atts += rng_.pick(edges);
        }
        if (rng_.chance(50))
            out_ += decls + atts;
        else
            out_ += atts + decls;
    }

    void text() {
        static const char *const pieces[] = {
            "hello", " ", "\n", "\r\n", "a\rb", "x &amp; y", "&lt;tag&gt;", "&quot;&apos;", "&#65;&#x42;",
            "]]", "> ok", "\t",
        };
        int n = 1 + static_cast<int>(rng_.below(3));
        for (int i = 0; i < n; i++) {
            // The choices are tried in order: edge string, wide character, entity reference,
            // ordinary piece. Each chance is drawn only if the ones before it were not taken, and
            // a plain document never reaches the edge strings.
            if (hazards_ && rng_.chance(10)) {
                static const char *const edges[] = {
                    "]]>", "&#0;", "&#xFFFE;", "&#xD800;", "&#x110000;", "&#x9;&#xD;&#xA;", "&#x10FFFF;",
                    "\xEF\xBF\xBE", "\xED\xA0\x80", "\xC0\xAF", "\x7F\xC2\x85", "\x0C", "&undeclared;",
                    "&#x;", "&#12a;", "&amp", "<!-- a -- b -->", "<!-- a --->", "<?xml x?>", "<?XmL?>",
                    "<?xml-stylesheet href='a'?>", "<![CDATA[]]]]>", "<![cdata[x]]>", "&#38;#38;",
                    "&bad;</a>", "&esc;", "&lit;", "&ext;", "&pic;", "&lt;&amp;",
                    // characters at the edges of UTF-8 and of Char
                    "\xC2\xA0\xEF\xBB\xBF", "\xF4\x90\x80\x80", "\xF0\x80\x80\x80", "\xE0\x80\x80",
                    "\xED\xBF\xBF", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", "\xC2", "\xE2\x82",
                    // processing instructions and tags at the edges of the grammar
                    "<?pi\x01?>", "<?pi?x?>", "<?pi ?>?>", "<? pi?>", "<?pi\t\r\n?>",
                    "<a:b:c xmlns:a='urn:a'/>", "<xmlns:a/>", "<xml:a/>", "<:a/>", "<a:/>", "<u:a/>",
                    "<p:a xmlns:p='urn:x' xmlns:q='urn:x'></q:a>", "< a/>", "<a/ >", "<a\x01/>",
                    "<\xE4\xB8\xAD\xE6\x96\x87/>", "<\xCC\x80x/>", "<x\xCC\x80/>", "<a\xE2\x80\x8C/>",
                    "<x xmlns:p='urn:p'><p:y xmlns:p=''/></x>", "<x xmlns='urn:x'><y xmlns=''/></x>",
                    "<a></a\n>", "<a></ a>", "<a>\r\r\n\n</a>",
                };
                out_ += rng_.pick(edges);
            } else if (!asciiOnly_ && rng_.chance(15)) {
                static const char *const wide[] = {"\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80",
                                                   "&#x10000;", "&#233;"};
                out_ += rng_.pick(wide);
            } else if (!entities_.empty() && rng_.chance(15)) {
                out_ += "&" + entities_[rng_.below(static_cast<unsigned>(entities_.size()))] + ";";
            } else {
                out_ += rng_.pick(pieces);
            }
        }
    }

    void element(const std::string &rootName, int depth, bool root) {
        // Remembers the height of the stack, so both exits can drop just the bindings this element
        // added.
        size_t scopeStart = scopes_.size();
        std::string start = "<";
        out_ += start;
        size_t nameAt = out_.size();
        out_ += "?";  // replaced by the name once the declarations are known
        attributes(scopeStart, root);
        // The name may use a prefix declared on this very element.
        std::string name = elementName(root, rootName);
        // Everything since nameAt was appended behind the placeholder, so the position still
        // holds, and a longer name just shifts the attributes along.
        out_.replace(nameAt, 1, name);
        // The root is never written as an empty-element tag, so a document always has a start tag
        // and an end tag for it.
        if (!root && rng_.chance(20)) {
            out_ += rng_.chance(50) ? "/>" : " />";
            scopes_.resize(scopeStart);
            return;
        }
        out_ += ">";
        // Up to four children, but at most one from depth 4 on. There an element with an end tag
        // holds another with probability 1/2 * 2/6 = 1/6, so nesting dies out without a fixed
        // limit.
        int n = static_cast<int>(rng_.below(depth >= 4 ? 2 : 5));
        for (int i = 0; i < n; i++) {
            switch (rng_.below(6)) {
            case 0:
            case 1: element(rootName, depth + 1, false); break;
            case 2: text(); break;
            case 3:
                out_ += std::string("<![CDATA[") +
                        (rng_.chance(50) ? "<raw> & ]] ]>" : (asciiOnly_ ? "" : "\xC3\xA9\r\n")) + "]]>";
                break;
            case 4: comment(); break;
            default: pi(); break;
            }
        }
        out_ += "</" + name + (rng_.chance(20) ? " >" : ">");
        scopes_.resize(scopeStart);
    }

    Rng rng_;
    std::string out_;
    // A stack with the innermost declarations last.
    std::vector<Binding> scopes_;
    std::vector<std::string> entities_;
    bool asciiOnly_ = false;
    // Drawn once per document. It enables the edge strings in doctype(), attributes() and text().
    bool hazards_ = false;
};

// One single-byte mutation of the document: delete, duplicate, swap with the
// next byte, or insert a markup character or a non-ASCII byte.
inline std::string mutate(const std::string &doc, Rng &rng) {
    std::string out = doc;
    // An empty document has no position to change and is returned without using a draw.
    if (out.empty()) return out;
    // A position counts bytes, not characters, so a mutation can split a UTF-8 sequence.
    size_t at = rng.below(static_cast<unsigned>(out.size()));
    static const char inserts[] = "<>&;\"'=:/![]?";
    static const unsigned char high[] = {0x80, 0xA9, 0xC3, 0xE4, 0xF0, 0xFF, 0xFE, 0xC0};
    switch (rng.below(4)) {
    case 0: out.erase(at, 1); break;
    case 1: out.insert(at, 1, out[at]); break;
    case 2:
        // At the last byte there is nothing to swap with, and swapping equal bytes has no effect,
        // so the result can equal the input.
        if (at + 1 < out.size()) std::swap(out[at], out[at + 1]);
        break;
    default:
        if (rng.chance(75))
            out.insert(at, 1, inserts[rng.below(sizeof inserts - 1)]);
        else
            out.insert(at, 1, static_cast<char>(rng.pick(high)));
        break;
    }
    return out;
}

}  // namespace peertest

#endif

// Pins the layout of the public records on this 64-bit platform. C programs
// and the Python module read these fields by offset, so a reordered field or
// a changed width must fail here, not in a caller.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

// The per-thread record's fields carry the names of the settings, which the
// globals header otherwise maps onto the accessors.
#define OSTREL2_NO_GLOBAL_MACROS
#include <ostrel2/ostrel2.h>

namespace {

// One row of a layout table: the offset the compiler gives a field beside the offset callers rely
// on. It stays a plain aggregate because the FIELD macro fills it with braces in this member
// order.
struct Field {
    // Text such as "xmlNode.line", printed when the offsets differ. It points at a string literal,
    // so it needs no freeing and outlives the table.
    const char *name;
    // The offset from offsetof for the headers this test is compiled with.
    std::size_t actual;
    // The agreed offset in bytes, written as a literal. Deriving it from the record itself would
    // make the comparison pass whatever the layout was.
    std::size_t expected;
};

// FIELD(xmlNode, line, 112) becomes Field{"xmlNode.line", offsetof(xmlNode, line), 112}. This has
// to be a macro, since offsetof takes a type and a member name rather than values, and a renamed
// or removed field then stops the build. The member may also be a path such as value.decimal.lo,
// which reaches into a nested struct.
#define FIELD(T, f, off) Field{#T "." #f, offsetof(T, f), off}

// Compares each row in turn. EXPECT_EQ lets the loop go on after a mismatch, so inserting one
// field reports every listed field that moved, not just the first. The reported source position is
// the same for every row, which is why the field name is added to the message.
void expectFields(std::initializer_list<Field> fields) {
    for (const Field &f : fields)
        EXPECT_EQ(f.actual, f.expected) << f.name;
}

// Stops the build where the widths differ, before any offset is compared. On a platform with
// 8-byte pointers but a 4-byte long, for example, every record holding a long could differ without
// anyone having changed a header.
static_assert(sizeof(void *) == 8 && sizeof(int) == 4 && sizeof(long) == 8,
              "the expected layouts below are those of an LP64 platform");

// The nine words every tree record except xmlNs starts with.
template <typename T>
void expectTreeHeader(const char *record) {
    // The checks below are shared by every record type that uses the template, so a failure would
    // not say which record broke. The trace adds the record's name to failures raised until this
    // function returns.
    SCOPED_TRACE(record);
    // The offsets climb in steps of 8 even where a field is narrower than a word, because the
    // pointer after it must be aligned. Code that holds a pointer to one kind of tree record can
    // therefore read these fields before it knows the exact kind, as long as every record keeps
    // this same prefix.
    EXPECT_EQ(offsetof(T, _private), 0u);
    EXPECT_EQ(offsetof(T, type), 8u);
    EXPECT_EQ(offsetof(T, name), 16u);
    EXPECT_EQ(offsetof(T, children), 24u);
    EXPECT_EQ(offsetof(T, last), 32u);
    EXPECT_EQ(offsetof(T, parent), 40u);
    EXPECT_EQ(offsetof(T, next), 48u);
    EXPECT_EQ(offsetof(T, prev), 56u);
    // The ninth word starts at 64 and ends at 72, which is why the lists for the individual tree
    // records begin at offset 72.
    EXPECT_EQ(offsetof(T, doc), 64u);
}

// This record is also embedded by value elsewhere, so its size matters beyond its own fields. The
// 88 bytes appear again as the distance from lastError to parseMode in xmlParserCtxt (576 to 664),
// from recordedError to errorNode in xmlXPathContext (232 to 320), and after xmlLastError in
// xmlGlobalState (656 to 744). Growing it shifts everything behind those members.
TEST(Layout, ErrorRecord) {
    expectFields({
        FIELD(xmlError, domain, 0), FIELD(xmlError, code, 4),
        FIELD(xmlError, message, 8), FIELD(xmlError, level, 16),
        FIELD(xmlError, file, 24), FIELD(xmlError, line, 32),
        FIELD(xmlError, str1, 40), FIELD(xmlError, str2, 48),
        FIELD(xmlError, str3, 56), FIELD(xmlError, int1, 64),
        FIELD(xmlError, int2, 68), FIELD(xmlError, ctxt, 72),
        FIELD(xmlError, node, 80),
    });
    // The offsets alone would not notice a field appended at the end; the size does. Here the last
    // pointer starts at 80 and ends at 88, so there is no tail padding to hide an addition.
    EXPECT_EQ(sizeof(xmlError), 88u);
}

// Checks the shared prefix first, then the fields specific to each record. xmlNs is left out of
// the prefix check because it starts with next, and has _private at 32 instead of 0.
TEST(Layout, TreeRecords) {
    expectTreeHeader<xmlNode>("xmlNode");
    expectTreeHeader<xmlAttr>("xmlAttr");
    expectTreeHeader<xmlDoc>("xmlDoc");
    expectTreeHeader<xmlDtd>("xmlDtd");
    expectTreeHeader<xmlEntity>("xmlEntity");
    expectTreeHeader<xmlElement>("xmlElement");
    expectTreeHeader<xmlAttribute>("xmlAttribute");

    // Tables for several records can sit in one call because each row carries its own record name.
    // Narrow neighbours share a word, as compression at 72 and standalone at 76 do in xmlDoc, so
    // swapping such a pair changes offsets but not the record's size.
    expectFields({
        FIELD(xmlNode, ns, 72), FIELD(xmlNode, content, 80),
        FIELD(xmlNode, properties, 88), FIELD(xmlNode, nsDef, 96),
        FIELD(xmlNode, psvi, 104), FIELD(xmlNode, line, 112),
        FIELD(xmlNode, extra, 114),

        FIELD(xmlAttr, ns, 72), FIELD(xmlAttr, atype, 80),
        FIELD(xmlAttr, psvi, 88),

        FIELD(xmlNs, next, 0), FIELD(xmlNs, type, 8), FIELD(xmlNs, href, 16),
        FIELD(xmlNs, prefix, 24), FIELD(xmlNs, _private, 32),
        FIELD(xmlNs, context, 40),

        FIELD(xmlDoc, compression, 72), FIELD(xmlDoc, standalone, 76),
        FIELD(xmlDoc, intSubset, 80), FIELD(xmlDoc, extSubset, 88),
        FIELD(xmlDoc, oldNs, 96), FIELD(xmlDoc, version, 104),
        FIELD(xmlDoc, encoding, 112), FIELD(xmlDoc, ids, 120),
        FIELD(xmlDoc, refs, 128), FIELD(xmlDoc, URL, 136),
        FIELD(xmlDoc, charset, 144), FIELD(xmlDoc, dict, 152),
        FIELD(xmlDoc, psvi, 160), FIELD(xmlDoc, parseFlags, 168),
        FIELD(xmlDoc, properties, 172),

        FIELD(xmlDtd, notations, 72), FIELD(xmlDtd, elements, 80),
        FIELD(xmlDtd, attributes, 88), FIELD(xmlDtd, entities, 96),
        FIELD(xmlDtd, ExternalID, 104), FIELD(xmlDtd, SystemID, 112),
        FIELD(xmlDtd, pentities, 120),
    });
    // extra ends at 116 and the pointers force 8-byte alignment, so the record is padded to 120. A
    // small field placed in those last four bytes would leave this size unchanged.
    EXPECT_EQ(sizeof(xmlNode), 120u);
    EXPECT_EQ(sizeof(xmlAttr), 96u);
    EXPECT_EQ(sizeof(xmlNs), 48u);
    // properties starts at 172 and its four bytes close the record exactly at 176, with no tail
    // padding.
    EXPECT_EQ(sizeof(xmlDoc), 176u);
    EXPECT_EQ(sizeof(xmlDtd), 128u);
    // sizeof does not evaluate its operand, so the null pointer is not dereferenced. The width
    // needs its own check because offsets can miss it: a one-byte line would still leave a 16-bit
    // extra aligned at 114.
    EXPECT_EQ(sizeof(((xmlNode *)nullptr)->line), 2u);
    // Narrowing extra to one byte would change neither its offset nor the padded size of 120, so
    // only this check would see it.
    EXPECT_EQ(sizeof(((xmlNode *)nullptr)->extra), 2u);
}

// The entity, element and attribute declarations continue after the 72-byte tree prefix. The other
// records here have no such prefix and start directly with their own first field at offset 0.
TEST(Layout, DeclarationRecords) {
    expectFields({
        FIELD(xmlEntity, orig, 72), FIELD(xmlEntity, content, 80),
        FIELD(xmlEntity, length, 88), FIELD(xmlEntity, etype, 92),
        FIELD(xmlEntity, ExternalID, 96), FIELD(xmlEntity, SystemID, 104),
        FIELD(xmlEntity, URI, 112), FIELD(xmlEntity, owner, 120),
        FIELD(xmlEntity, flags, 124), FIELD(xmlEntity, expandedSize, 128),

        FIELD(xmlElement, etype, 72), FIELD(xmlElement, content, 80),
        FIELD(xmlElement, attributes, 88), FIELD(xmlElement, prefix, 96),
        FIELD(xmlElement, contModel, 104),

        FIELD(xmlAttribute, nexth, 72), FIELD(xmlAttribute, atype, 80),
        FIELD(xmlAttribute, def, 84), FIELD(xmlAttribute, defaultValue, 88),
        FIELD(xmlAttribute, tree, 96), FIELD(xmlAttribute, prefix, 104),
        FIELD(xmlAttribute, elem, 112),

        FIELD(xmlEnumeration, next, 0), FIELD(xmlEnumeration, name, 8),

        FIELD(xmlElementContent, type, 0), FIELD(xmlElementContent, ocur, 4),
        FIELD(xmlElementContent, name, 8), FIELD(xmlElementContent, c1, 16),
        FIELD(xmlElementContent, c2, 24), FIELD(xmlElementContent, parent, 32),
        FIELD(xmlElementContent, prefix, 40),

        FIELD(xmlNotation, name, 0), FIELD(xmlNotation, PublicID, 8),
        FIELD(xmlNotation, SystemID, 16),

        FIELD(xmlID, value, 0), FIELD(xmlID, attr, 8), FIELD(xmlID, name, 16),
        FIELD(xmlID, lineno, 24), FIELD(xmlID, doc, 32),

        FIELD(xmlRef, value, 0), FIELD(xmlRef, attr, 8), FIELD(xmlRef, name, 16),
        FIELD(xmlRef, lineno, 24),
    });
    // expandedSize starts at 128 and takes the last eight bytes. Before it, owner at 120 and flags
    // at 124 are two 4-byte fields packed into one word.
    EXPECT_EQ(sizeof(xmlEntity), 136u);
    EXPECT_EQ(sizeof(xmlElement), 112u);
    EXPECT_EQ(sizeof(xmlAttribute), 120u);
    EXPECT_EQ(sizeof(xmlEnumeration), 16u);
    EXPECT_EQ(sizeof(xmlElementContent), 48u);
    EXPECT_EQ(sizeof(xmlNotation), 24u);
    // lineno sits at 24 and the pointer after it at 32, so xmlID is one word longer than xmlRef,
    // whose last listed field is lineno at 24 and whose size is rounded up to 32.
    EXPECT_EQ(sizeof(xmlID), 40u);
    EXPECT_EQ(sizeof(xmlRef), 32u);
}

// The parser context holds this record by value as vctxt, so the offsets here also fix where
// fields lie inside xmlParserCtxt. For example, valid at 64 is found at 160 + 64 = 224 there.
TEST(Layout, ValidationContext) {
    expectFields({
        FIELD(xmlValidCtxt, userData, 0), FIELD(xmlValidCtxt, error, 8),
        FIELD(xmlValidCtxt, warning, 16), FIELD(xmlValidCtxt, node, 24),
        FIELD(xmlValidCtxt, nodeNr, 32), FIELD(xmlValidCtxt, nodeMax, 36),
        FIELD(xmlValidCtxt, nodeTab, 40), FIELD(xmlValidCtxt, flags, 48),
        FIELD(xmlValidCtxt, doc, 56), FIELD(xmlValidCtxt, valid, 64),
        FIELD(xmlValidCtxt, vstate, 72), FIELD(xmlValidCtxt, vstateNr, 80),
        FIELD(xmlValidCtxt, vstateMax, 84), FIELD(xmlValidCtxt, vstateTab, 88),
        FIELD(xmlValidCtxt, am, 96), FIELD(xmlValidCtxt, state, 104),
    });
    // The same 112 bytes separate vctxt at 160 from instate at 272 in xmlParserCtxt, so a change
    // of size here also breaks the ParserContext test.
    EXPECT_EQ(sizeof(xmlValidCtxt), 112u);
}

// Callers fill these records slot by slot, so swapping two callbacks would leave the size
// unchanged yet make the library call the wrong function. Writing each offset as slot number times
// 8 keeps the slot visible: startElementNs is slot 29, byte 232.
TEST(Layout, SaxHandlerSlots) {
    // Slot i of the handler is word i; the marker is a 32-bit word in slot 27.
    expectFields({
        FIELD(xmlSAXHandler, internalSubset, 0 * 8),
        FIELD(xmlSAXHandler, isStandalone, 1 * 8),
        FIELD(xmlSAXHandler, hasInternalSubset, 2 * 8),
        FIELD(xmlSAXHandler, hasExternalSubset, 3 * 8),
        FIELD(xmlSAXHandler, resolveEntity, 4 * 8),
        FIELD(xmlSAXHandler, getEntity, 5 * 8),
        FIELD(xmlSAXHandler, entityDecl, 6 * 8),
        FIELD(xmlSAXHandler, notationDecl, 7 * 8),
        FIELD(xmlSAXHandler, attributeDecl, 8 * 8),
        FIELD(xmlSAXHandler, elementDecl, 9 * 8),
        FIELD(xmlSAXHandler, unparsedEntityDecl, 10 * 8),
        FIELD(xmlSAXHandler, setDocumentLocator, 11 * 8),
        FIELD(xmlSAXHandler, startDocument, 12 * 8),
        FIELD(xmlSAXHandler, endDocument, 13 * 8),
        FIELD(xmlSAXHandler, startElement, 14 * 8),
        FIELD(xmlSAXHandler, endElement, 15 * 8),
        FIELD(xmlSAXHandler, reference, 16 * 8),
        FIELD(xmlSAXHandler, characters, 17 * 8),
        FIELD(xmlSAXHandler, ignorableWhitespace, 18 * 8),
        FIELD(xmlSAXHandler, processingInstruction, 19 * 8),
        FIELD(xmlSAXHandler, comment, 20 * 8),
        FIELD(xmlSAXHandler, warning, 21 * 8),
        FIELD(xmlSAXHandler, error, 22 * 8),
        FIELD(xmlSAXHandler, fatalError, 23 * 8),
        FIELD(xmlSAXHandler, getParameterEntity, 24 * 8),
        FIELD(xmlSAXHandler, cdataBlock, 25 * 8),
        FIELD(xmlSAXHandler, externalSubset, 26 * 8),
        FIELD(xmlSAXHandler, initialized, 27 * 8),
        FIELD(xmlSAXHandler, _private, 28 * 8),
        FIELD(xmlSAXHandler, startElementNs, 29 * 8),
        FIELD(xmlSAXHandler, endElementNs, 30 * 8),
        FIELD(xmlSAXHandler, serror, 31 * 8),

        // The older record is the first 28 slots, in the same order.
        FIELD(xmlSAXHandlerV1, internalSubset, 0 * 8),
        FIELD(xmlSAXHandlerV1, isStandalone, 1 * 8),
        FIELD(xmlSAXHandlerV1, hasInternalSubset, 2 * 8),
        FIELD(xmlSAXHandlerV1, hasExternalSubset, 3 * 8),
        FIELD(xmlSAXHandlerV1, resolveEntity, 4 * 8),
        FIELD(xmlSAXHandlerV1, getEntity, 5 * 8),
        FIELD(xmlSAXHandlerV1, entityDecl, 6 * 8),
        FIELD(xmlSAXHandlerV1, notationDecl, 7 * 8),
        FIELD(xmlSAXHandlerV1, attributeDecl, 8 * 8),
        FIELD(xmlSAXHandlerV1, elementDecl, 9 * 8),
        FIELD(xmlSAXHandlerV1, unparsedEntityDecl, 10 * 8),
        FIELD(xmlSAXHandlerV1, setDocumentLocator, 11 * 8),
        FIELD(xmlSAXHandlerV1, startDocument, 12 * 8),
        FIELD(xmlSAXHandlerV1, endDocument, 13 * 8),
        FIELD(xmlSAXHandlerV1, startElement, 14 * 8),
        FIELD(xmlSAXHandlerV1, endElement, 15 * 8),
        FIELD(xmlSAXHandlerV1, reference, 16 * 8),
        FIELD(xmlSAXHandlerV1, characters, 17 * 8),
        FIELD(xmlSAXHandlerV1, ignorableWhitespace, 18 * 8),
        FIELD(xmlSAXHandlerV1, processingInstruction, 19 * 8),
        FIELD(xmlSAXHandlerV1, comment, 20 * 8),
        FIELD(xmlSAXHandlerV1, warning, 21 * 8),
        FIELD(xmlSAXHandlerV1, error, 22 * 8),
        FIELD(xmlSAXHandlerV1, fatalError, 23 * 8),
        FIELD(xmlSAXHandlerV1, getParameterEntity, 24 * 8),
        FIELD(xmlSAXHandlerV1, cdataBlock, 25 * 8),
        FIELD(xmlSAXHandlerV1, externalSubset, 26 * 8),
        FIELD(xmlSAXHandlerV1, initialized, 27 * 8),

        FIELD(xmlSAXLocator, getPublicId, 0), FIELD(xmlSAXLocator, getSystemId, 8),
        FIELD(xmlSAXLocator, getLineNumber, 16),
        FIELD(xmlSAXLocator, getColumnNumber, 24),
    });
    // 32 slots make 256 bytes. The per-thread record relies on this size: its two default handlers
    // start at 40 and at 40 + 256 = 296, and the next field follows at 552.
    EXPECT_EQ(sizeof(xmlSAXHandler), 32u * 8);
    // 28 slots make 224 bytes. The marker in the last slot ends at 220 and alignment adds the
    // remaining four, so the full handler's _private begins exactly where this older record stops.
    EXPECT_EQ(sizeof(xmlSAXHandlerV1), 28u * 8);
    EXPECT_EQ(sizeof(xmlSAXLocator), 32u);
    // The marker starts at 216, and the next pointer needs alignment to 224 whether the marker is
    // 4 or 8 bytes wide. Its offset and its neighbour's therefore cannot reveal a change of width.
    EXPECT_EQ(sizeof(((xmlSAXHandler *)nullptr)->initialized), 4u);
    // The value does not fit a signed 32-bit int, so the expected number is written as unsigned.
    EXPECT_EQ(XML_SAX2_MAGIC, 0xDEEDBEAFu);
}

// Covers the input record and the two records that hold node positions. Counters and flags are
// 4-byte fields here, so they pair up where they are adjacent (length at 48 with line at 52,
// standalone at 96 with id at 100) and leave padding where an 8-byte field follows, as between col
// at 56 and consumed at 64.
TEST(Layout, ParserInputAndPositions) {
    expectFields({
        FIELD(xmlParserInput, buf, 0), FIELD(xmlParserInput, filename, 8),
        FIELD(xmlParserInput, directory, 16), FIELD(xmlParserInput, base, 24),
        FIELD(xmlParserInput, cur, 32), FIELD(xmlParserInput, end, 40),
        FIELD(xmlParserInput, length, 48), FIELD(xmlParserInput, line, 52),
        FIELD(xmlParserInput, col, 56), FIELD(xmlParserInput, consumed, 64),
        FIELD(xmlParserInput, free, 72), FIELD(xmlParserInput, encoding, 80),
        FIELD(xmlParserInput, version, 88), FIELD(xmlParserInput, standalone, 96),
        FIELD(xmlParserInput, id, 100), FIELD(xmlParserInput, parentConsumed, 104),
        FIELD(xmlParserInput, entity, 112),

        FIELD(xmlParserNodeInfo, node, 0), FIELD(xmlParserNodeInfo, begin_pos, 8),
        FIELD(xmlParserNodeInfo, begin_line, 16), FIELD(xmlParserNodeInfo, end_pos, 24),
        FIELD(xmlParserNodeInfo, end_line, 32),

        FIELD(xmlParserNodeInfoSeq, maximum, 0), FIELD(xmlParserNodeInfoSeq, length, 8),
        FIELD(xmlParserNodeInfoSeq, buffer, 16),
    });
    EXPECT_EQ(sizeof(xmlParserInput), 120u);
    EXPECT_EQ(sizeof(xmlParserNodeInfo), 40u);
    // xmlParserCtxt embeds this record as node_seq: it starts there at 112 and errNo follows at
    // 136, which is 24 bytes later.
    EXPECT_EQ(sizeof(xmlParserNodeInfoSeq), 24u);
}

// The largest table, and the one most easily upset by changes elsewhere, since the context holds
// other records by value. node_seq takes 112 to 136, vctxt takes 160 to 272 and lastError takes
// 576 to 664. When many offsets fail here at once, the first one reported usually leads to the
// cause: either the field just before it or a change in one of those embedded records.
TEST(Layout, ParserContext) {
    expectFields({
        FIELD(xmlParserCtxt, sax, 0), FIELD(xmlParserCtxt, userData, 8),
        FIELD(xmlParserCtxt, myDoc, 16), FIELD(xmlParserCtxt, wellFormed, 24),
        FIELD(xmlParserCtxt, replaceEntities, 28), FIELD(xmlParserCtxt, version, 32),
        FIELD(xmlParserCtxt, encoding, 40), FIELD(xmlParserCtxt, standalone, 48),
        FIELD(xmlParserCtxt, html, 52), FIELD(xmlParserCtxt, input, 56),
        FIELD(xmlParserCtxt, inputNr, 64), FIELD(xmlParserCtxt, inputMax, 68),
        FIELD(xmlParserCtxt, inputTab, 72), FIELD(xmlParserCtxt, node, 80),
        FIELD(xmlParserCtxt, nodeNr, 88), FIELD(xmlParserCtxt, nodeMax, 92),
        FIELD(xmlParserCtxt, nodeTab, 96), FIELD(xmlParserCtxt, record_info, 104),
        FIELD(xmlParserCtxt, node_seq, 112), FIELD(xmlParserCtxt, errNo, 136),
        FIELD(xmlParserCtxt, hasExternalSubset, 140), FIELD(xmlParserCtxt, hasPErefs, 144),
        FIELD(xmlParserCtxt, external, 148), FIELD(xmlParserCtxt, valid, 152),
        FIELD(xmlParserCtxt, validate, 156), FIELD(xmlParserCtxt, vctxt, 160),
        FIELD(xmlParserCtxt, instate, 272), FIELD(xmlParserCtxt, directory, 280),
        FIELD(xmlParserCtxt, name, 288), FIELD(xmlParserCtxt, nameNr, 296),
        FIELD(xmlParserCtxt, nameMax, 300), FIELD(xmlParserCtxt, nameTab, 304),
        FIELD(xmlParserCtxt, checkIndex, 312), FIELD(xmlParserCtxt, keepBlanks, 316),
        FIELD(xmlParserCtxt, disableSAX, 320), FIELD(xmlParserCtxt, inSubset, 324),
        FIELD(xmlParserCtxt, intSubName, 328), FIELD(xmlParserCtxt, extSubURI, 336),
        FIELD(xmlParserCtxt, extSubSystem, 344), FIELD(xmlParserCtxt, space, 352),
        FIELD(xmlParserCtxt, spaceNr, 360), FIELD(xmlParserCtxt, spaceMax, 364),
        FIELD(xmlParserCtxt, spaceTab, 368), FIELD(xmlParserCtxt, depth, 376),
        FIELD(xmlParserCtxt, charset, 380), FIELD(xmlParserCtxt, nodelen, 384),
        FIELD(xmlParserCtxt, nodemem, 388), FIELD(xmlParserCtxt, pedantic, 392),
        FIELD(xmlParserCtxt, _private, 400), FIELD(xmlParserCtxt, loadsubset, 408),
        FIELD(xmlParserCtxt, linenumbers, 412), FIELD(xmlParserCtxt, catalogs, 416),
        FIELD(xmlParserCtxt, recovery, 424), FIELD(xmlParserCtxt, progressive, 428),
        FIELD(xmlParserCtxt, dict, 432), FIELD(xmlParserCtxt, atts, 440),
        FIELD(xmlParserCtxt, maxatts, 448), FIELD(xmlParserCtxt, docdict, 452),
        FIELD(xmlParserCtxt, str_xml, 456), FIELD(xmlParserCtxt, str_xmlns, 464),
        FIELD(xmlParserCtxt, str_xml_ns, 472), FIELD(xmlParserCtxt, sax2, 480),
        FIELD(xmlParserCtxt, nsNr, 484), FIELD(xmlParserCtxt, nsMax, 488),
        FIELD(xmlParserCtxt, nsTab, 496), FIELD(xmlParserCtxt, attallocs, 504),
        FIELD(xmlParserCtxt, pushTab, 512), FIELD(xmlParserCtxt, attsDefault, 520),
        FIELD(xmlParserCtxt, attsSpecial, 528), FIELD(xmlParserCtxt, nsWellFormed, 536),
        FIELD(xmlParserCtxt, options, 540), FIELD(xmlParserCtxt, dictNames, 544),
        FIELD(xmlParserCtxt, freeElemsNr, 548), FIELD(xmlParserCtxt, freeElems, 552),
        FIELD(xmlParserCtxt, freeAttrsNr, 560), FIELD(xmlParserCtxt, freeAttrs, 568),
        FIELD(xmlParserCtxt, lastError, 576), FIELD(xmlParserCtxt, parseMode, 664),
        FIELD(xmlParserCtxt, sizeentities, 672), FIELD(xmlParserCtxt, nodeInfo, 680),
        FIELD(xmlParserCtxt, nodeInfoNr, 688), FIELD(xmlParserCtxt, nodeInfoMax, 692),
        FIELD(xmlParserCtxt, nodeInfoTab, 696), FIELD(xmlParserCtxt, input_id, 704),
        FIELD(xmlParserCtxt, sizeentcopy, 712), FIELD(xmlParserCtxt, endCheckState, 720),
        FIELD(xmlParserCtxt, nbErrors, 724), FIELD(xmlParserCtxt, nbWarnings, 726),
    });
    // nbWarnings starts at 726 and its two bytes end the record at 728, already a multiple of 8.
    // With no tail padding left, even a one-byte field added at the end would change this size.
    EXPECT_EQ(sizeof(xmlParserCtxt), 728u);
    // If nbErrors shrank to one byte, a 16-bit nbWarnings would still be aligned to 726, so the
    // offsets would pass.
    EXPECT_EQ(sizeof(((xmlParserCtxt *)nullptr)->nbErrors), 2u);
}

// Records of other families that cross the interface.
TEST(Layout, BufferAndURIRecords) {
    // In xmlBuffer, use and size share the word at 8, while scheme at 16 is followed by padding up
    // to the pointer at 24. In xmlURI, port at 40 and cleanup at 72 are padded in the same way.
    expectFields({
        FIELD(xmlBuffer, content, 0), FIELD(xmlBuffer, use, 8),
        FIELD(xmlBuffer, size, 12), FIELD(xmlBuffer, scheme, 16),
        FIELD(xmlBuffer, base, 24),

        FIELD(xmlURI, scheme, 0), FIELD(xmlURI, opaque, 8),
        FIELD(xmlURI, authority, 16), FIELD(xmlURI, server, 24),
        FIELD(xmlURI, user, 32), FIELD(xmlURI, port, 40),
        FIELD(xmlURI, path, 48), FIELD(xmlURI, query, 56),
        FIELD(xmlURI, fragment, 64), FIELD(xmlURI, cleanup, 72),
        FIELD(xmlURI, query_raw, 80),
    });
    EXPECT_EQ(sizeof(xmlBuffer), 32u);
    EXPECT_EQ(sizeof(xmlURI), 88u);
}

// Puts the encoding handler beside the small range records. The two range types use the same field
// names but different widths: high lies at 2 in the short form and at 4 in the long one, so a
// table of one kind cannot be read as the other.
TEST(Layout, EncodingHandlerAndCharacterClasses) {
    expectFields({
        FIELD(xmlCharEncodingHandler, name, 0), FIELD(xmlCharEncodingHandler, input, 8),
        FIELD(xmlCharEncodingHandler, output, 16),
        FIELD(xmlCharEncodingHandler, iconv_in, 24),
        FIELD(xmlCharEncodingHandler, iconv_out, 32),

        FIELD(xmlCodeSRange, low, 0), FIELD(xmlCodeSRange, high, 2),
        FIELD(xmlCodeLRange, low, 0), FIELD(xmlCodeLRange, high, 4),
        FIELD(xmlCodeRangeGroup, nbShortRange, 0),
        FIELD(xmlCodeRangeGroup, nbLongRange, 4),
        FIELD(xmlCodeRangeGroup, shortRange, 8),
        FIELD(xmlCodeRangeGroup, longRange, 16),
    });
    EXPECT_EQ(sizeof(xmlCharEncodingHandler), 40u);
    // The size is also the step between array elements: entry 3 of an array of short ranges starts
    // at byte 12, and of long ranges at byte 24. A wrong size would misread every entry after the
    // first.
    EXPECT_EQ(sizeof(xmlCodeSRange), 4u);
    EXPECT_EQ(sizeof(xmlCodeLRange), 8u);
    EXPECT_EQ(sizeof(xmlCodeRangeGroup), 24u);
}

// Most of this record is a run of 4-byte settings from 576 to 624, where one insertion moves
// everything behind it. Its embedded records must keep their sizes too: the locator at 8 takes 32
// bytes, which puts the first handler at 40.
TEST(Layout, PerThreadGlobalState) {
    expectFields({
        FIELD(xmlGlobalState, xmlParserVersion, 0),
        FIELD(xmlGlobalState, xmlDefaultSAXLocator, 8),
        FIELD(xmlGlobalState, xmlDefaultSAXHandler, 40),
        FIELD(xmlGlobalState, htmlDefaultSAXHandler, 40 + 256),
        FIELD(xmlGlobalState, xmlGenericError, 552),
        FIELD(xmlGlobalState, xmlStructuredError, 560),
        FIELD(xmlGlobalState, xmlGenericErrorContext, 568),
        FIELD(xmlGlobalState, oldXMLWDcompatibility, 576),
        FIELD(xmlGlobalState, xmlBufferAllocScheme, 580),
        FIELD(xmlGlobalState, xmlDefaultBufferSize, 584),
        FIELD(xmlGlobalState, xmlSubstituteEntitiesDefaultValue, 588),
        FIELD(xmlGlobalState, xmlDoValidityCheckingDefaultValue, 592),
        FIELD(xmlGlobalState, xmlGetWarningsDefaultValue, 596),
        FIELD(xmlGlobalState, xmlKeepBlanksDefaultValue, 600),
        FIELD(xmlGlobalState, xmlLineNumbersDefaultValue, 604),
        FIELD(xmlGlobalState, xmlLoadExtDtdDefaultValue, 608),
        FIELD(xmlGlobalState, xmlParserDebugEntities, 612),
        FIELD(xmlGlobalState, xmlPedanticParserDefaultValue, 616),
        FIELD(xmlGlobalState, xmlSaveNoEmptyTags, 620),
        FIELD(xmlGlobalState, xmlIndentTreeOutput, 624),
        FIELD(xmlGlobalState, xmlTreeIndentString, 632),
        FIELD(xmlGlobalState, xmlRegisterNodeDefaultValue, 640),
        FIELD(xmlGlobalState, xmlDeregisterNodeDefaultValue, 648),
        FIELD(xmlGlobalState, xmlLastError, 656),
        FIELD(xmlGlobalState, xmlParserInputBufferCreateFilenameValue, 744),
        FIELD(xmlGlobalState, xmlOutputBufferCreateFilenameValue, 752),
        FIELD(xmlGlobalState, xmlStructuredErrorContext, 760),
    });
    // The last pointer starts at 760 and ends the record at 768.
    EXPECT_EQ(sizeof(xmlGlobalState), 768u);
}

// Numbers that callers compile into their programs.
TEST(Layout, ConstantNumbering) {
    // A row for one public constant. It is local to this test because offsets have their own row
    // type, whose unsigned members could not hold a value such as -1.
    struct Constant {
        const char *name;
        // The constants come from different enums and macros, so each is converted to long, which
        // holds every value in the table, including the negative one.
        long actual;
        long expected;
    };
// CONSTANT(XML_PARSER_EOF, -1) becomes Constant{"XML_PARSER_EOF",
// static_cast<long>(XML_PARSER_EOF), -1}. The # operator takes the argument's spelling before
// macro expansion, so the message shows the name even where the constant is itself a macro.
#define CONSTANT(c, v) Constant{#c, static_cast<long>(c), v}
    // Values are unique only within a family: 4 stands for XML_TEXT_NODE's successor, a parse
    // option and an attribute default alike. The parse options from XML_PARSE_RECOVER to
    // XML_PARSE_BIG_LINES are single bits, each twice the one before, so they can be combined with
    // OR. The error codes are sampled rather than listed in full; in an enum that numbers its
    // members implicitly, an entry inserted before a sampled one shifts it and fails here.
    const Constant constants[] = {
        CONSTANT(XML_ELEMENT_NODE, 1), CONSTANT(XML_ATTRIBUTE_NODE, 2),
        CONSTANT(XML_TEXT_NODE, 3), CONSTANT(XML_CDATA_SECTION_NODE, 4),
        CONSTANT(XML_ENTITY_REF_NODE, 5), CONSTANT(XML_ENTITY_NODE, 6),
        CONSTANT(XML_PI_NODE, 7), CONSTANT(XML_COMMENT_NODE, 8),
        CONSTANT(XML_DOCUMENT_NODE, 9), CONSTANT(XML_DOCUMENT_TYPE_NODE, 10),
        CONSTANT(XML_DOCUMENT_FRAG_NODE, 11), CONSTANT(XML_NOTATION_NODE, 12),
        CONSTANT(XML_HTML_DOCUMENT_NODE, 13), CONSTANT(XML_DTD_NODE, 14),
        CONSTANT(XML_ELEMENT_DECL, 15), CONSTANT(XML_ATTRIBUTE_DECL, 16),
        CONSTANT(XML_ENTITY_DECL, 17), CONSTANT(XML_NAMESPACE_DECL, 18),
        CONSTANT(XML_XINCLUDE_START, 19), CONSTANT(XML_XINCLUDE_END, 20),

        CONSTANT(XML_PARSE_RECOVER, 0x1), CONSTANT(XML_PARSE_NOENT, 0x2),
        CONSTANT(XML_PARSE_DTDLOAD, 0x4), CONSTANT(XML_PARSE_DTDATTR, 0x8),
        CONSTANT(XML_PARSE_DTDVALID, 0x10), CONSTANT(XML_PARSE_NOERROR, 0x20),
        CONSTANT(XML_PARSE_NOWARNING, 0x40), CONSTANT(XML_PARSE_PEDANTIC, 0x80),
        CONSTANT(XML_PARSE_NOBLANKS, 0x100), CONSTANT(XML_PARSE_SAX1, 0x200),
        CONSTANT(XML_PARSE_XINCLUDE, 0x400), CONSTANT(XML_PARSE_NONET, 0x800),
        CONSTANT(XML_PARSE_NODICT, 0x1000), CONSTANT(XML_PARSE_NSCLEAN, 0x2000),
        CONSTANT(XML_PARSE_NOCDATA, 0x4000), CONSTANT(XML_PARSE_NOXINCNODE, 0x8000),
        CONSTANT(XML_PARSE_COMPACT, 0x10000), CONSTANT(XML_PARSE_OLD10, 0x20000),
        CONSTANT(XML_PARSE_NOBASEFIX, 0x40000), CONSTANT(XML_PARSE_HUGE, 0x80000),
        CONSTANT(XML_PARSE_OLDSAX, 0x100000), CONSTANT(XML_PARSE_IGNORE_ENC, 0x200000),
        CONSTANT(XML_PARSE_BIG_LINES, 0x400000),

        CONSTANT(XML_PARSER_EOF, -1), CONSTANT(XML_PARSER_START, 0),
        CONSTANT(XML_PARSER_MISC, 1), CONSTANT(XML_PARSER_PI, 2),
        CONSTANT(XML_PARSER_DTD, 3), CONSTANT(XML_PARSER_PROLOG, 4),
        CONSTANT(XML_PARSER_COMMENT, 5), CONSTANT(XML_PARSER_START_TAG, 6),
        CONSTANT(XML_PARSER_CONTENT, 7), CONSTANT(XML_PARSER_CDATA_SECTION, 8),
        CONSTANT(XML_PARSER_END_TAG, 9), CONSTANT(XML_PARSER_ENTITY_DECL, 10),
        CONSTANT(XML_PARSER_ENTITY_VALUE, 11), CONSTANT(XML_PARSER_ATTRIBUTE_VALUE, 12),
        CONSTANT(XML_PARSER_SYSTEM_LITERAL, 13), CONSTANT(XML_PARSER_EPILOG, 14),
        CONSTANT(XML_PARSER_IGNORE, 15), CONSTANT(XML_PARSER_PUBLIC_LITERAL, 16),
        CONSTANT(XML_PARSE_UNKNOWN, 0), CONSTANT(XML_PARSE_READER, 5),

        // Bits of the load-subset flags, the validation context's flags word,
        // the nodes' 16-bit flags word, the entities' flags and the
        // documents' property bits.
        CONSTANT(XML_DETECT_IDS, 2), CONSTANT(XML_COMPLETE_ATTRS, 4),
        CONSTANT(XML_SKIP_IDS, 8),
        CONSTANT(XML_VCTXT_DTD_VALIDATED, 1), CONSTANT(XML_VCTXT_USE_PCTXT, 2),
        CONSTANT(NODE_IS_EMPTY, 1), CONSTANT(NODE_IS_PRESERVED, 2),
        CONSTANT(NODE_IS_SPRESERVED, 4),
        CONSTANT(XML_ENT_PARSED, 1), CONSTANT(XML_ENT_CHECKED, 2),
        CONSTANT(XML_ENT_EXPANDING, 4), CONSTANT(XML_ENT_CHECKED_LT, 8),
        CONSTANT(XML_ENT_CONTAINS_LT, 0x10),
        CONSTANT(XML_DOC_OLD10, 4), CONSTANT(XML_DOC_USERBUILT, 32),

        CONSTANT(XML_INTERNAL_GENERAL_ENTITY, 1),
        CONSTANT(XML_EXTERNAL_GENERAL_PARSED_ENTITY, 2),
        CONSTANT(XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, 3),
        CONSTANT(XML_INTERNAL_PARAMETER_ENTITY, 4),
        CONSTANT(XML_EXTERNAL_PARAMETER_ENTITY, 5),
        CONSTANT(XML_INTERNAL_PREDEFINED_ENTITY, 6),
        CONSTANT(XML_ATTRIBUTE_CDATA, 1), CONSTANT(XML_ATTRIBUTE_ID, 2),
        CONSTANT(XML_ATTRIBUTE_NOTATION, 10), CONSTANT(XML_ATTRIBUTE_FIXED, 4),
        CONSTANT(XML_ELEMENT_CONTENT_OR, 4), CONSTANT(XML_ELEMENT_CONTENT_PLUS, 4),
        CONSTANT(XML_ELEMENT_TYPE_ELEMENT, 4),

        CONSTANT(XML_ERR_NONE, 0), CONSTANT(XML_ERR_WARNING, 1),
        CONSTANT(XML_ERR_ERROR, 2), CONSTANT(XML_ERR_FATAL, 3),
        CONSTANT(XML_FROM_PARSER, 1), CONSTANT(XML_FROM_DTD, 4),
        CONSTANT(XML_FROM_IO, 8), CONSTANT(XML_FROM_XPATH, 12),
        CONSTANT(XML_FROM_VALID, 23),
        CONSTANT(XML_FROM_I18N, 27), CONSTANT(XML_FROM_URI, 30),
        CONSTANT(XML_ERR_NO_MEMORY, 2), CONSTANT(XML_ERR_NAME_TOO_LONG, 110),
        CONSTANT(XML_ERR_USER_STOP, 111), CONSTANT(XML_NS_ERR_COLON, 205),
        CONSTANT(XML_DTD_DUP_TOKEN, 541), CONSTANT(XML_HTML_UNKNOWN_TAG, 801),
        CONSTANT(XML_SAVE_UNKNOWN_ENCODING, 1403), CONSTANT(XML_REGEXP_COMPILE_ERROR, 1450),
        CONSTANT(XML_IO_ENOENT, 1524), CONSTANT(XML_IO_EAFNOSUPPORT, 1556),
        CONSTANT(XML_CATALOG_RECURSION, 1654), CONSTANT(XML_HTTP_UNKNOWN_HOST, 2022),
        CONSTANT(XML_MODULE_CLOSE, 4901), CONSTANT(XML_CHECK_NOT_UTF8, 5032),
        CONSTANT(XML_I18N_NO_OUTPUT, 6004), CONSTANT(XML_BUF_OVERFLOW, 7000),
    };
#undef CONSTANT
    // Carries on after a mismatch, so one run shows how far a renumbering reaches.
    for (const Constant &c : constants)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The record has separate fields for its boolean, number and string values instead of a union, so
// each has an offset of its own. boolValue at 16 is padded so that numberValue lands on 24. The
// reserved words are pinned as well, because they count towards the size callers see.
TEST(Layout, XPathObject) {
    expectFields({
        FIELD(xmlXPathObject, type, 0),
        FIELD(xmlXPathObject, nodeSet, 8),
        FIELD(xmlXPathObject, boolValue, 16),
        FIELD(xmlXPathObject, numberValue, 24),
        FIELD(xmlXPathObject, stringValue, 32),
        FIELD(xmlXPathObject, payload, 40),
        FIELD(xmlXPathObject, reserved1, 48),
        FIELD(xmlXPathObject, reserved2, 56),
        FIELD(xmlXPathObject, reserved3, 64),
    });
    EXPECT_EQ(sizeof(xmlXPathObject), 72u);
}

// The two 4-byte counters share the first word, leaving the pointer at 8. Swapping count and
// capacity would keep the size at 16, so only their offsets tell them apart.
TEST(Layout, NodeSet) {
    expectFields({
        FIELD(xmlNodeSet, count, 0),
        FIELD(xmlNodeSet, capacity, 4),
        FIELD(xmlNodeSet, nodes, 8),
    });
    EXPECT_EQ(sizeof(xmlNodeSet), 16u);
}

// The list does not name every byte: after node ends at 16, the next entry is variables at 24, and
// there are similar jumps before functions, namespaceList, registeredNamespaces and function. The
// entries behind each jump still fix its total width, so changing the space there moves them and
// fails the test.
TEST(Layout, XPathContext) {
    expectFields({
        FIELD(xmlXPathContext, doc, 0),
        FIELD(xmlXPathContext, node, 8),
        FIELD(xmlXPathContext, variables, 24),
        FIELD(xmlXPathContext, functions, 56),
        FIELD(xmlXPathContext, namespaceList, 80),
        FIELD(xmlXPathContext, namespaceCount, 88),
        FIELD(xmlXPathContext, callerData, 96),
        FIELD(xmlXPathContext, contextSize, 104),
        FIELD(xmlXPathContext, contextPosition, 108),
        FIELD(xmlXPathContext, registeredNamespaces, 136),
        FIELD(xmlXPathContext, variableLookup, 144),
        FIELD(xmlXPathContext, variableLookupData, 152),
        FIELD(xmlXPathContext, function, 168),
        FIELD(xmlXPathContext, functionURI, 176),
        FIELD(xmlXPathContext, functionLookup, 184),
        FIELD(xmlXPathContext, functionLookupData, 192),
        FIELD(xmlXPathContext, axisNamespaces, 200),
        FIELD(xmlXPathContext, axisNamespaceCount, 208),
        FIELD(xmlXPathContext, errorData, 216),
        FIELD(xmlXPathContext, structuredError, 224),
        FIELD(xmlXPathContext, recordedError, 232),
        FIELD(xmlXPathContext, errorNode, 320),
        FIELD(xmlXPathContext, dictionary, 328),
        FIELD(xmlXPathContext, compileFlags, 336),
        FIELD(xmlXPathContext, objectCache, 344),
        FIELD(xmlXPathContext, operationLimit, 352),
        FIELD(xmlXPathContext, operationCount, 356),
        FIELD(xmlXPathContext, recursionDepth, 360),
    });
    // recursionDepth starts at 360 and the size is rounded up to 368 for pointer alignment.
    EXPECT_EQ(sizeof(xmlXPathContext), 368u);
}

// The parser's own state, with context at 24 pointing to the longer-lived XPath context.
// valueCount and valueCapacity share the word at 40, in front of the stack pointer at 48, and
// errorCode at 16 is padded up to 24.
TEST(Layout, XPathParserContext) {
    expectFields({
        FIELD(xmlXPathParserContext, cursor, 0),
        FIELD(xmlXPathParserContext, start, 8),
        FIELD(xmlXPathParserContext, errorCode, 16),
        FIELD(xmlXPathParserContext, context, 24),
        FIELD(xmlXPathParserContext, top, 32),
        FIELD(xmlXPathParserContext, valueCount, 40),
        FIELD(xmlXPathParserContext, valueCapacity, 44),
        FIELD(xmlXPathParserContext, valueStack, 48),
        FIELD(xmlXPathParserContext, compiled, 56),
        FIELD(xmlXPathParserContext, reserved1, 64),
        FIELD(xmlXPathParserContext, skippedAncestor, 72),
        FIELD(xmlXPathParserContext, stackFrame, 80),
    });
    EXPECT_EQ(sizeof(xmlXPathParserContext), 88u);
}

}  // namespace

// This test and the next stand outside the unnamed namespace but can still use Field and
// expectFields, since those names are visible throughout this source file. Both still belong to
// the Layout suite.
TEST(Layout, ShellContext) {
    expectFields({
        FIELD(xmlShellCtxt, filename, 0), FIELD(xmlShellCtxt, doc, 8),
        FIELD(xmlShellCtxt, node, 16), FIELD(xmlShellCtxt, xpathContext, 24),
        FIELD(xmlShellCtxt, loaded, 32), FIELD(xmlShellCtxt, output, 40),
        FIELD(xmlShellCtxt, input, 48),
    });
    EXPECT_EQ(sizeof(xmlShellCtxt), 56u);
}

// The element record packs seven one-byte fields at 8 to 14, and one byte of padding brings desc
// to 16. Turning startTag into an int, for instance, would push the rest of the group along.
// Tables of these records are stepped through by size, so the sizes matter as much as the offsets.
TEST(Layout, HtmlTableRecords) {
    expectFields({
        FIELD(htmlElementInfo, name, 0), FIELD(htmlElementInfo, startTag, 8),
        FIELD(htmlElementInfo, endTag, 9), FIELD(htmlElementInfo, saveEndTag, 10),
        FIELD(htmlElementInfo, empty, 11), FIELD(htmlElementInfo, depr, 12),
        FIELD(htmlElementInfo, dtd, 13), FIELD(htmlElementInfo, isinline, 14),
        FIELD(htmlElementInfo, desc, 16), FIELD(htmlElementInfo, subelts, 24),
        FIELD(htmlElementInfo, defaultsubelt, 32), FIELD(htmlElementInfo, attrs_opt, 40),
        FIELD(htmlElementInfo, attrs_depr, 48), FIELD(htmlElementInfo, attrs_req, 56),

        FIELD(htmlEntityInfo, value, 0), FIELD(htmlEntityInfo, name, 8),
        FIELD(htmlEntityInfo, desc, 16),
    });
    EXPECT_EQ(sizeof(htmlElementInfo), 64u);
    EXPECT_EQ(sizeof(htmlEntityInfo), 24u);
    EXPECT_EQ(HTML_NA, 0);
    EXPECT_EQ(HTML_INVALID, 1);
    EXPECT_EQ(HTML_DEPRECATED, 2);
    EXPECT_EQ(HTML_VALID, 4);
    // 12 is 8 + 4, so it includes the HTML_VALID bit: a test of status & HTML_VALID accepts
    // required attributes as well as merely valid ones. Renumbering this to 8 would break such
    // tests.
    EXPECT_EQ(HTML_REQUIRED, 12);
}

namespace {

// value is a union at 16, so every alternative starts there and the same offset recurs for lo,
// year, mon, name and str. The named members are checked with offsetof, which cannot be applied to
// bit fields; those are checked by storing known values and reading the raw bytes back.
TEST(Layout, SchemaTypedValue) {
    expectFields({
        FIELD(xmlSchemaVal, kind, 0), FIELD(xmlSchemaVal, next, 8),
        FIELD(xmlSchemaVal, value, 16),
        FIELD(xmlSchemaVal, value.decimal.lo, 16), FIELD(xmlSchemaVal, value.decimal.mi, 20),
        FIELD(xmlSchemaVal, value.decimal.hi, 24),
        FIELD(xmlSchemaVal, value.date.year, 16), FIELD(xmlSchemaVal, value.date.sec, 24),
        FIELD(xmlSchemaVal, value.dur.mon, 16), FIELD(xmlSchemaVal, value.dur.day, 20),
        FIELD(xmlSchemaVal, value.dur.sec, 24),
        FIELD(xmlSchemaVal, value.qname.name, 16), FIELD(xmlSchemaVal, value.qname.uri, 24),
        FIELD(xmlSchemaVal, value.hex.str, 16), FIELD(xmlSchemaVal, value.hex.total, 24),
        FIELD(xmlSchemaVal, value.base64.str, 16), FIELD(xmlSchemaVal, value.base64.total, 24),
        FIELD(xmlSchemaVal, value.f, 16), FIELD(xmlSchemaVal, value.d, 16),
        FIELD(xmlSchemaVal, value.b, 16), FIELD(xmlSchemaVal, value.str, 16),
    });
    // The date alternative sets this size. Its seconds end at 32 and the zone bits need two more
    // bytes, which alignment rounds up to 40; the other alternatives listed end by 32.
    EXPECT_EQ(sizeof(xmlSchemaVal), 40u);

    // The bit fields: sign in bit 0 and frac in bits 1-7 of the byte after
    // the three groups, total in the byte after it; the date's month, day,
    // hour and minute in one word after the year, the zone flag and offset
    // in the 16 bits after the seconds.
    xmlSchemaVal v;
    // Local variables start with indeterminate contents. Clearing all the bytes makes any bit not
    // assigned below read as 0, which the exact comparisons depend on.
    std::memset(&v, 0, sizeof v);
    v.value.decimal.sign = 1;
    v.value.decimal.frac = 5;
    // 200 needs all eight bits, so a narrower total field would lose part of it.
    v.value.decimal.total = 200;
    // Any object may be read through unsigned char. The pointer keeps referring to v, so it also
    // sees the date values stored later.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&v);
    // lo, mi and hi fill 16 to 27, so this is byte 28. It must hold 1 + 10 = 11; with frac placed
    // below sign it would be 5 + 128 = 133.
    EXPECT_EQ(bytes[16 + 12], 1u | (5u << 1));
    EXPECT_EQ(bytes[16 + 13], 200u);
    // The decimal and the date occupy the same union bytes, so the second check also starts from
    // zeros instead of the first check's leftovers.
    std::memset(&v, 0, sizeof v);
    // These are the largest ordinary values of each field. Together they use 4 + 5 + 5 + 6 = 20
    // bits, and day 31 sets all five of its bits, so an overlap or a field that is too narrow
    // shows up in the word.
    v.value.date.mon = 12;
    v.value.date.day = 31;
    v.value.date.hour = 23;
    v.value.date.min = 59;
    v.value.date.tz_flag = 1;
    // Minus fourteen hours in minutes. A negative offset also shows that the field stores its sign
    // in two's complement within 12 bits.
    v.value.date.tzo = -840;
    std::uint32_t word;
    // The word lies at byte 20, between the year and the seconds. Copying it avoids reading the
    // record through a pointer of an unrelated type.
    std::memcpy(&word, bytes + 16 + 4, 4);
    // The parts are 12, 496, 11776 and 966656, which add up to 978940. The upper 12 bits must stay
    // 0.
    EXPECT_EQ(word, 12u | (31u << 4) | (23u << 9) | (59u << 14));
    std::uint16_t zone;
    // Byte 32, straight after the 8-byte seconds that start at 24.
    std::memcpy(&zone, bytes + 16 + 16, 2);
    // The low 12 bits of -840 are 4096 - 840 = 3256. Shifted past the flag bit that gives 6512,
    // and with the flag set, 6513. Converting to unsigned first keeps the mask and shift off a
    // negative number.
    EXPECT_EQ(zone, static_cast<std::uint16_t>(1u | ((static_cast<unsigned>(-840) & 0xFFFu) << 1)));
}

// Facets, types, particles, model groups and wildcards all have kind at 0, so code can read it
// through a pointer before knowing which component it holds. What follows differs: next is at 8 in
// facets and types but at 16 in particles, so kind must be checked before following a list.
TEST(Layout, SchemaComponentRecords) {
    expectFields({
        FIELD(xmlSchemaFacet, kind, 0), FIELD(xmlSchemaFacet, next, 8),
        FIELD(xmlSchemaFacet, value, 16), FIELD(xmlSchemaFacet, id, 24),
        FIELD(xmlSchemaFacet, annotations, 32), FIELD(xmlSchemaFacet, node, 40),
        FIELD(xmlSchemaFacet, fixed, 48), FIELD(xmlSchemaFacet, whitespace, 52),
        FIELD(xmlSchemaFacet, computedValue, 56), FIELD(xmlSchemaFacet, regexp, 64),
    });
    EXPECT_EQ(sizeof(xmlSchemaFacet), 72u);
    // flags and contentType share the word at 48, while builtInNumber at 96 has a word to itself
    // because a pointer follows it.
    expectFields({
        FIELD(xmlSchemaType, kind, 0), FIELD(xmlSchemaType, next, 8),
        FIELD(xmlSchemaType, name, 16), FIELD(xmlSchemaType, annotations, 24),
        FIELD(xmlSchemaType, content, 32), FIELD(xmlSchemaType, node, 40),
        FIELD(xmlSchemaType, flags, 48), FIELD(xmlSchemaType, contentType, 52),
        FIELD(xmlSchemaType, baseName, 56), FIELD(xmlSchemaType, baseNamespace, 64),
        FIELD(xmlSchemaType, baseType, 72), FIELD(xmlSchemaType, facets, 80),
        FIELD(xmlSchemaType, attributeWildcard, 88), FIELD(xmlSchemaType, builtInNumber, 96),
        FIELD(xmlSchemaType, memberTypes, 104), FIELD(xmlSchemaType, effectiveFacets, 112),
        FIELD(xmlSchemaType, simpleContentType, 120), FIELD(xmlSchemaType, contentAutomaton, 128),
        FIELD(xmlSchemaType, targetNamespace, 136), FIELD(xmlSchemaType, attributeUses, 144),
    });
    EXPECT_EQ(sizeof(xmlSchemaType), 152u);
    // The four link-style records at the end of this table (wildcard namespaces, annotations,
    // facet links and type links) each begin with next and keep their payload at 8.
    expectFields({
        FIELD(xmlSchemaParticle, kind, 0), FIELD(xmlSchemaParticle, annotations, 8),
        FIELD(xmlSchemaParticle, next, 16), FIELD(xmlSchemaParticle, term, 24),
        FIELD(xmlSchemaParticle, minOccurs, 32), FIELD(xmlSchemaParticle, maxOccurs, 36),
        FIELD(xmlSchemaParticle, node, 40),
        FIELD(xmlSchemaModelGroup, kind, 0), FIELD(xmlSchemaModelGroup, annotations, 8),
        FIELD(xmlSchemaModelGroup, firstParticle, 16), FIELD(xmlSchemaModelGroup, node, 24),
        FIELD(xmlSchemaWildcard, kind, 0), FIELD(xmlSchemaWildcard, annotations, 8),
        FIELD(xmlSchemaWildcard, node, 16), FIELD(xmlSchemaWildcard, processContents, 24),
        FIELD(xmlSchemaWildcard, anyNamespace, 28), FIELD(xmlSchemaWildcard, namespaces, 32),
        FIELD(xmlSchemaWildcard, excludedNamespace, 40),
        FIELD(xmlSchemaWildcardNs, next, 0), FIELD(xmlSchemaWildcardNs, namespaceName, 8),
        FIELD(xmlSchemaAnnot, next, 0), FIELD(xmlSchemaAnnot, content, 8),
        FIELD(xmlSchemaFacetLink, next, 0), FIELD(xmlSchemaFacetLink, facet, 8),
        FIELD(xmlSchemaTypeLink, next, 0), FIELD(xmlSchemaTypeLink, type, 8),
    });
    // minOccurs and maxOccurs share the word at 32, and the node pointer at 40 ends the record at
    // 48.
    EXPECT_EQ(sizeof(xmlSchemaParticle), 48u);
    EXPECT_EQ(sizeof(xmlSchemaModelGroup), 32u);
    EXPECT_EQ(sizeof(xmlSchemaWildcard), 48u);
    // Kind numbers and flag bits callers switch on.
    EXPECT_EQ(XML_SCHEMA_TYPE_PARTICLE, 25);
    EXPECT_EQ(XML_SCHEMA_FACET_MINLENGTH, 1011);
    EXPECT_EQ(XML_SCHEMAS_ANYSIMPLETYPE, 46);
    // A single bit, number 27, so it can be tested and combined with other bits in the type's
    // flags word.
    EXPECT_EQ(XML_SCHEMAS_TYPE_HAS_FACETS, 0x8000000);
    // This is bit 30, or 1073741824. It still fits a positive 32-bit int, so the 4-byte maxOccurs
    // can hold it, and it compares greater than any ordinary count below it.
    EXPECT_EQ(XML_SCHEMAS_MAX_OCCURS_UNBOUNDED, 0x40000000);
}

}  // namespace

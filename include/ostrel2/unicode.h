/* Unicode block and category predicates.
 *
 * Each predicate takes a code point and returns 1 when it lies in the named
 * Unicode 4.0 block (xmlUCSIs<Block>) or belongs to the named general category
 * of the Unicode 4.0.1 character data (xmlUCSIsCat<Category>), else 0. The
 * code point is compared as an unsigned value, so a negative one is in no
 * block. The predicates allocate nothing and need no initialisation. */
#ifndef OSTREL2_UNICODE_H
#define OSTREL2_UNICODE_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Blocks. "Greek" and "GreekandCoptic", and "CombiningMarksforSymbols" and
 * "CombiningDiacriticalMarksforSymbols", name the same range; "PrivateUse"
 * joins the private-use area of the basic plane with both supplementary
 * private-use planes. */
OSTREL2_API int xmlUCSIsAegeanNumbers(int code);
OSTREL2_API int xmlUCSIsAlphabeticPresentationForms(int code);
OSTREL2_API int xmlUCSIsArabic(int code);
OSTREL2_API int xmlUCSIsArabicPresentationFormsA(int code);
OSTREL2_API int xmlUCSIsArabicPresentationFormsB(int code);
OSTREL2_API int xmlUCSIsArmenian(int code);
OSTREL2_API int xmlUCSIsArrows(int code);
OSTREL2_API int xmlUCSIsBasicLatin(int code);
OSTREL2_API int xmlUCSIsBengali(int code);
OSTREL2_API int xmlUCSIsBlockElements(int code);
OSTREL2_API int xmlUCSIsBopomofo(int code);
OSTREL2_API int xmlUCSIsBopomofoExtended(int code);
OSTREL2_API int xmlUCSIsBoxDrawing(int code);
OSTREL2_API int xmlUCSIsBraillePatterns(int code);
OSTREL2_API int xmlUCSIsBuhid(int code);
OSTREL2_API int xmlUCSIsByzantineMusicalSymbols(int code);
OSTREL2_API int xmlUCSIsCJKCompatibility(int code);
OSTREL2_API int xmlUCSIsCJKCompatibilityForms(int code);
OSTREL2_API int xmlUCSIsCJKCompatibilityIdeographs(int code);
OSTREL2_API int xmlUCSIsCJKCompatibilityIdeographsSupplement(int code);
OSTREL2_API int xmlUCSIsCJKRadicalsSupplement(int code);
OSTREL2_API int xmlUCSIsCJKSymbolsandPunctuation(int code);
OSTREL2_API int xmlUCSIsCJKUnifiedIdeographs(int code);
OSTREL2_API int xmlUCSIsCJKUnifiedIdeographsExtensionA(int code);
OSTREL2_API int xmlUCSIsCJKUnifiedIdeographsExtensionB(int code);
OSTREL2_API int xmlUCSIsCherokee(int code);
OSTREL2_API int xmlUCSIsCombiningDiacriticalMarks(int code);
OSTREL2_API int xmlUCSIsCombiningDiacriticalMarksforSymbols(int code);
OSTREL2_API int xmlUCSIsCombiningHalfMarks(int code);
OSTREL2_API int xmlUCSIsCombiningMarksforSymbols(int code);
OSTREL2_API int xmlUCSIsControlPictures(int code);
OSTREL2_API int xmlUCSIsCurrencySymbols(int code);
OSTREL2_API int xmlUCSIsCypriotSyllabary(int code);
OSTREL2_API int xmlUCSIsCyrillic(int code);
OSTREL2_API int xmlUCSIsCyrillicSupplement(int code);
OSTREL2_API int xmlUCSIsDeseret(int code);
OSTREL2_API int xmlUCSIsDevanagari(int code);
OSTREL2_API int xmlUCSIsDingbats(int code);
OSTREL2_API int xmlUCSIsEnclosedAlphanumerics(int code);
OSTREL2_API int xmlUCSIsEnclosedCJKLettersandMonths(int code);
OSTREL2_API int xmlUCSIsEthiopic(int code);
OSTREL2_API int xmlUCSIsGeneralPunctuation(int code);
OSTREL2_API int xmlUCSIsGeometricShapes(int code);
OSTREL2_API int xmlUCSIsGeorgian(int code);
OSTREL2_API int xmlUCSIsGothic(int code);
OSTREL2_API int xmlUCSIsGreek(int code);
OSTREL2_API int xmlUCSIsGreekExtended(int code);
OSTREL2_API int xmlUCSIsGreekandCoptic(int code);
OSTREL2_API int xmlUCSIsGujarati(int code);
OSTREL2_API int xmlUCSIsGurmukhi(int code);
OSTREL2_API int xmlUCSIsHalfwidthandFullwidthForms(int code);
OSTREL2_API int xmlUCSIsHangulCompatibilityJamo(int code);
OSTREL2_API int xmlUCSIsHangulJamo(int code);
OSTREL2_API int xmlUCSIsHangulSyllables(int code);
OSTREL2_API int xmlUCSIsHanunoo(int code);
OSTREL2_API int xmlUCSIsHebrew(int code);
OSTREL2_API int xmlUCSIsHighPrivateUseSurrogates(int code);
OSTREL2_API int xmlUCSIsHighSurrogates(int code);
OSTREL2_API int xmlUCSIsHiragana(int code);
OSTREL2_API int xmlUCSIsIPAExtensions(int code);
OSTREL2_API int xmlUCSIsIdeographicDescriptionCharacters(int code);
OSTREL2_API int xmlUCSIsKanbun(int code);
OSTREL2_API int xmlUCSIsKangxiRadicals(int code);
OSTREL2_API int xmlUCSIsKannada(int code);
OSTREL2_API int xmlUCSIsKatakana(int code);
OSTREL2_API int xmlUCSIsKatakanaPhoneticExtensions(int code);
OSTREL2_API int xmlUCSIsKhmer(int code);
OSTREL2_API int xmlUCSIsKhmerSymbols(int code);
OSTREL2_API int xmlUCSIsLao(int code);
OSTREL2_API int xmlUCSIsLatin1Supplement(int code);
OSTREL2_API int xmlUCSIsLatinExtendedA(int code);
OSTREL2_API int xmlUCSIsLatinExtendedB(int code);
OSTREL2_API int xmlUCSIsLatinExtendedAdditional(int code);
OSTREL2_API int xmlUCSIsLetterlikeSymbols(int code);
OSTREL2_API int xmlUCSIsLimbu(int code);
OSTREL2_API int xmlUCSIsLinearBIdeograms(int code);
OSTREL2_API int xmlUCSIsLinearBSyllabary(int code);
OSTREL2_API int xmlUCSIsLowSurrogates(int code);
OSTREL2_API int xmlUCSIsMalayalam(int code);
OSTREL2_API int xmlUCSIsMathematicalAlphanumericSymbols(int code);
OSTREL2_API int xmlUCSIsMathematicalOperators(int code);
OSTREL2_API int xmlUCSIsMiscellaneousMathematicalSymbolsA(int code);
OSTREL2_API int xmlUCSIsMiscellaneousMathematicalSymbolsB(int code);
OSTREL2_API int xmlUCSIsMiscellaneousSymbols(int code);
OSTREL2_API int xmlUCSIsMiscellaneousSymbolsandArrows(int code);
OSTREL2_API int xmlUCSIsMiscellaneousTechnical(int code);
OSTREL2_API int xmlUCSIsMongolian(int code);
OSTREL2_API int xmlUCSIsMusicalSymbols(int code);
OSTREL2_API int xmlUCSIsMyanmar(int code);
OSTREL2_API int xmlUCSIsNumberForms(int code);
OSTREL2_API int xmlUCSIsOgham(int code);
OSTREL2_API int xmlUCSIsOldItalic(int code);
OSTREL2_API int xmlUCSIsOpticalCharacterRecognition(int code);
OSTREL2_API int xmlUCSIsOriya(int code);
OSTREL2_API int xmlUCSIsOsmanya(int code);
OSTREL2_API int xmlUCSIsPhoneticExtensions(int code);
OSTREL2_API int xmlUCSIsPrivateUse(int code);
OSTREL2_API int xmlUCSIsPrivateUseArea(int code);
OSTREL2_API int xmlUCSIsRunic(int code);
OSTREL2_API int xmlUCSIsShavian(int code);
OSTREL2_API int xmlUCSIsSinhala(int code);
OSTREL2_API int xmlUCSIsSmallFormVariants(int code);
OSTREL2_API int xmlUCSIsSpacingModifierLetters(int code);
OSTREL2_API int xmlUCSIsSpecials(int code);
OSTREL2_API int xmlUCSIsSuperscriptsandSubscripts(int code);
OSTREL2_API int xmlUCSIsSupplementalArrowsA(int code);
OSTREL2_API int xmlUCSIsSupplementalArrowsB(int code);
OSTREL2_API int xmlUCSIsSupplementalMathematicalOperators(int code);
OSTREL2_API int xmlUCSIsSupplementaryPrivateUseAreaA(int code);
OSTREL2_API int xmlUCSIsSupplementaryPrivateUseAreaB(int code);
OSTREL2_API int xmlUCSIsSyriac(int code);
OSTREL2_API int xmlUCSIsTagalog(int code);
OSTREL2_API int xmlUCSIsTagbanwa(int code);
OSTREL2_API int xmlUCSIsTags(int code);
OSTREL2_API int xmlUCSIsTaiLe(int code);
OSTREL2_API int xmlUCSIsTaiXuanJingSymbols(int code);
OSTREL2_API int xmlUCSIsTamil(int code);
OSTREL2_API int xmlUCSIsTelugu(int code);
OSTREL2_API int xmlUCSIsThaana(int code);
OSTREL2_API int xmlUCSIsThai(int code);
OSTREL2_API int xmlUCSIsTibetan(int code);
OSTREL2_API int xmlUCSIsUgaritic(int code);
OSTREL2_API int xmlUCSIsUnifiedCanadianAboriginalSyllabics(int code);
OSTREL2_API int xmlUCSIsVariationSelectors(int code);
OSTREL2_API int xmlUCSIsVariationSelectorsSupplement(int code);
OSTREL2_API int xmlUCSIsYiRadicals(int code);
OSTREL2_API int xmlUCSIsYiSyllables(int code);
OSTREL2_API int xmlUCSIsYijingHexagramSymbols(int code);

/* Applies to code the predicate of the block whose name is block
 * ("BasicLatin", "Latin-1Supplement", ...; case-sensitive, compared whole).
 * Returns -1 when block is NULL or names no block. */
OSTREL2_API int xmlUCSIsBlock(int code, const char *block);

/* General categories; a one-letter category is the union of its two-letter
 * ones. Runs that the character data gives only by their first and last code
 * point (CJK ideographs, Hangul syllables, surrogates, private use) contribute
 * only those two code points. */
OSTREL2_API int xmlUCSIsCatC(int code);
OSTREL2_API int xmlUCSIsCatCc(int code);
OSTREL2_API int xmlUCSIsCatCf(int code);
OSTREL2_API int xmlUCSIsCatCo(int code);
OSTREL2_API int xmlUCSIsCatCs(int code);
OSTREL2_API int xmlUCSIsCatL(int code);
OSTREL2_API int xmlUCSIsCatLl(int code);
OSTREL2_API int xmlUCSIsCatLm(int code);
OSTREL2_API int xmlUCSIsCatLo(int code);
OSTREL2_API int xmlUCSIsCatLt(int code);
OSTREL2_API int xmlUCSIsCatLu(int code);
OSTREL2_API int xmlUCSIsCatM(int code);
OSTREL2_API int xmlUCSIsCatMc(int code);
OSTREL2_API int xmlUCSIsCatMe(int code);
OSTREL2_API int xmlUCSIsCatMn(int code);
OSTREL2_API int xmlUCSIsCatN(int code);
OSTREL2_API int xmlUCSIsCatNd(int code);
OSTREL2_API int xmlUCSIsCatNl(int code);
OSTREL2_API int xmlUCSIsCatNo(int code);
OSTREL2_API int xmlUCSIsCatP(int code);
OSTREL2_API int xmlUCSIsCatPc(int code);
OSTREL2_API int xmlUCSIsCatPd(int code);
OSTREL2_API int xmlUCSIsCatPe(int code);
OSTREL2_API int xmlUCSIsCatPf(int code);
OSTREL2_API int xmlUCSIsCatPi(int code);
OSTREL2_API int xmlUCSIsCatPo(int code);
OSTREL2_API int xmlUCSIsCatPs(int code);
OSTREL2_API int xmlUCSIsCatS(int code);
OSTREL2_API int xmlUCSIsCatSc(int code);
OSTREL2_API int xmlUCSIsCatSk(int code);
OSTREL2_API int xmlUCSIsCatSm(int code);
OSTREL2_API int xmlUCSIsCatSo(int code);
OSTREL2_API int xmlUCSIsCatZ(int code);
OSTREL2_API int xmlUCSIsCatZl(int code);
OSTREL2_API int xmlUCSIsCatZp(int code);
OSTREL2_API int xmlUCSIsCatZs(int code);

/* Applies to code the predicate of the category whose name is cat ("Lu",
 * "Nd", ...; case-sensitive). Returns -1 when cat is NULL or names no
 * category (also for "Cn", which has no predicate). */
OSTREL2_API int xmlUCSIsCat(int code, const char *cat);

OSTREL2_END_DECLS

#endif /* OSTREL2_UNICODE_H */

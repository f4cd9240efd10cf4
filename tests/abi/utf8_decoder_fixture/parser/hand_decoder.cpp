// A fixture for the check that UTF-8 is decoded only in core: a decoder
// written by hand, which the check must refuse. Not built.
int decode(const unsigned char *p, int *len) {
    unsigned c = p[0];
    if ((c & 0xE0) == 0xC0) {
        *len = 2;
        return static_cast<int>(((c & 0x1F) << 6) | (p[1] & 0x3F));
    }
    *len = 1;
    return static_cast<int>(c);
}

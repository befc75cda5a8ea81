#include "tool/tag_text.h"

uint32 tagFromText(const char *text) {
    uint32 tag = 0;
    bool ended = false;
    for (int i = 0; i < 4; i++) {
        ended = ended || text[i] == '\0';
        tag = (tag << 8) | (ended ? 0 : (byte)text[i]);
    }
    return tag;
}

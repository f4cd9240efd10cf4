// Whole-string matching: xmlRegexpExec runs the backtracking executor
// (regexp_backtrack.cpp) over the code points of the subject.
#include "regexp/regexp_internal.h"

#include <cstring>

using namespace ostrel2;

extern "C" {

int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar *content) {
    if (comp == nullptr || content == nullptr) return -1;
    if (!regEnsureFinished(comp)) return -1;
    if (comp->charSeq != nullptr) {
        int r = regMatchCharSequence(comp->charSeq, content);
        if (r >= 0) return r;
    }
    xmlRegExecCtxt ex;
    memset(&ex, 0, sizeof(ex));
    ex.status = RegStatus::running;
    ex.determinist = 1;
    ex.comp = comp;
    ex.state = comp->nbStates > 0 ? comp->states[0] : nullptr;
    ex.inputString = content;
    ex.errStateNo = -1;
    // Patterns of facets run once per value: the counters of a small
    // expression live on the stack.
    int local[16];
    if (comp->nbCounters > 0 && comp->nbCounters <= 16) {
        memset(local, 0, sizeof(int) * static_cast<size_t>(comp->nbCounters));
        ex.counts = local;
    } else if (comp->nbCounters > 0) {
        ex.counts = static_cast<int *>(regCalloc(comp->nbCounters, sizeof(int)));
        if (ex.counts == nullptr) {
            regErrMemory(nullptr, "running regexp");
            return -1;
        }
    }
    regRunString(&ex);
    regFreeRunState(&ex);
    if (ex.counts != local) xmlFree(ex.counts);
    if (ex.state == nullptr) return -1;
    switch (ex.status) {
    case RegStatus::running: return 1;
    // A rejection past the save-point limit may have missed a match.
    case RegStatus::rejected: return ex.nbPush > kMaxSavePoints ? -1 : 0;
    default: return static_cast<int>(ex.status);
    }
}

}  // extern "C"

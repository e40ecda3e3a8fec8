/*
 * Keeps one process-wide frame pointer, null until one is installed.
 */
#include "navigation/view_form.h"

namespace navigation {
namespace {
FrameHost* g_host = nullptr;
}

FrameHost* FrameHost::Current() { return g_host; }
// The replaced host is not deleted.
void FrameHost::Install(FrameHost* host) { g_host = host; }

}  // namespace navigation

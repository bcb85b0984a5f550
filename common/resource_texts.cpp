// LoadText for the programs that keep their string table as a resource: the
// uninstaller (it has no dialogs, and its texts would not pay for the decoder
// that unpacking them needs), the test and benchmark programs. setup.exe
// links archive/packed_resources.cpp instead.
#include "common/packed_resources.h"
#include "common/setup_state.h"

int LoadText(UINT id, LPSTR buffer, int limit) { return LoadStringA(State.Instance, id, buffer, limit); }

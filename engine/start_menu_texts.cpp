// The setup program's names of its Start Menu group and items (the
// uninstaller defines its own, from its own string table).
#include "engine/shell_links.h"
#include "resources/string_ids.h"

const UINT StartMenuTextIds[3] = {STR_PRODUCT_NAME, STR_README_ITEM, STR_UNINSTALL_ITEM};

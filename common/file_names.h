// The payload entries and installed files that the programs look for by name.
#pragma once

#define UNINSTALLER_FILE "NpU32.exe"   // as installed; the payload entry is "npu32.exe"
#define PLUGIN_FILE "npkdr32.dll"
#define LOGO_FILE "logo.bmp"
#define PLUGINS_FOLDER "Plugins"

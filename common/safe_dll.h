// Restricts where the process looks for libraries loaded from now on.
#pragma once

// The system directory only: SetDefaultDllDirectories where the system has
// it, else at least the current directory taken out of the search. Called
// before anything else runs in each program.
void RestrictDllSearch();

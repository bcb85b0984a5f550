// Program Manager command texts.
#include "engine/registration.h"

void AppendProgmanParameter(char* command, const char* parameter) {
  BOOL quote = FALSE;
  for (const char* p = parameter; *p; ++p)
    if (*p == ',' || *p == '(' || *p == ')' || *p == '[' || *p == ']') quote = TRUE;
  if (quote) lstrcatA(command, "\"");
  lstrcatA(command, parameter);
  if (quote) lstrcatA(command, "\"");
}

// The six message routines. Texts come from the string table; formatted
// texts insert one string and are bounded to their result buffers. Every
// box goes through Present, which writes it to the installation log and, in
// a silent run, answers it from SilentAnswers instead of showing it.
#include "common/messages.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/message_owner.h"
#include "common/setup_state.h"
#include "resources/string_ids.h"

namespace {

const UINT kStyleWarning = MB_ICONEXCLAMATION | MB_OK;                  // 0x30
const UINT kStyleRetryCancel = MB_ICONEXCLAMATION | MB_RETRYCANCEL;     // 0x35
const UINT kStyleAbortRetryIgnore = MB_ICONEXCLAMATION | MB_ABORTRETRYIGNORE;  // 0x32

// The answers of a silent run, by message id: the directory is created,
// the browser questions go on (the Plugins check still decides), a shared
// component in use is written for the restart, and every other question
// fails the installation, which rolls back. A notice is answered with OK.
const BYTE SilentAnswers[][2] = {
  {MSG_READ_ERROR, IDCANCEL},          // Retry/Cancel
  {MSG_WRITE_ERROR, IDCANCEL},         // Retry/Cancel
  {MSG_WRITE_PROTECTED, IDABORT},      // write-protected or in use: Abort/Retry/Ignore
  {MSG_IN_USE, IDCONTINUE},            // shared component: written, replaced at the restart
  {MSG_NO_SPACE, IDABORT},             // Abort/Retry/Ignore
  {MSG_CREATE_DIRECTORY, IDYES},
  {MSG_NAVIGATOR_VERSION, IDYES},      // may not work with this version: continue?
  {MSG_NAVIGATOR_MISSING, IDYES},      // not found at the specified location: continue?
  {MSG_EXPLORER_VERSION, IDYES},
  {MSG_EXPLORER_MISSING, IDYES},
};

// By button id, IDCONTINUE (11) last.
const char* const AnswerNames[] = {"?", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "?", "?", "?", "go on"};

// The messages about a failed file or folder operation; their log lines
// carry the system's error code, which the box leaves out.
BOOL IsFileError(UINT id) {
  return id == MSG_READ_ERROR || id == MSG_WRITE_ERROR || id == MSG_WRITE_PROTECTED || id == MSG_CANNOT_CREATE;
}

int Present(HWND owner, UINT id, const char* text, const char* caption, UINT style, DWORD error) {
  int answer;
  if (State.Silent) {
    answer = IDOK;
    if (style & 0x0F) {
      answer = IDCANCEL;
      for (const BYTE* row : SilentAnswers)
        if (row[0] == id) answer = row[1];
    }
  } else {
    answer = MessageBoxA(MessageOwner(owner), text, caption, style);
  }
  const char* name = AnswerNames[(UINT)answer <= IDCONTINUE ? answer : 0];
  if (IsFileError(id) && error)
    LogLine("message %u: %s [%s] (system error %lu)", id, text, name, error);
  else
    LogLine("message %u: %s [%s]", id, text, name);
  return answer;
}

// wsprintfA(out, pattern, text), but never more than outSize bytes: when the
// whole text does not fit, its end is kept behind "..." (for a path the file
// name is the part worth seeing). Every pattern holds at most one "%s".
void FormatBounded(char* out, int outSize, const char* pattern, const char* text) {
  int room = outSize - 1 - (lstrlenA(pattern) - 2);
  int length = lstrlenA(text);
  if (length <= room) {
    wsprintfA(out, pattern, text);
    return;
  }
  char* shortened = AllocScratch(outSize);
  if (!shortened) {
    out[0] = 0;
    return;
  }
  if (room > 3) {
    lstrcpyA(shortened, "...");
    lstrcpyA(shortened + 3, text + length - (room - 3));
  }
  wsprintfA(out, pattern, shortened);
  FreeScratch(shortened);
}

// Loads the pattern, formats it with text and shows it. Buffer sizes and the
// load limit are the caller's.
int ShowFormatted(HWND owner, UINT id, const char* text, int resultSize, int patternSize, int limit,
                  const char* caption, UINT style) {
  // Taken before anything else here can change it.
  DWORD error = GetLastError();
  // One block: the result first, the pattern behind it.
  char* block = AllocScratch(resultSize + patternSize);
  if (!block) return 0;
  char* pattern = block + resultSize;
  LoadText(id, pattern, limit);
  FormatBounded(block, resultSize, pattern, text);
  int answer = Present(owner, id, block, caption, style, error);
  FreeScratch(block);
  return answer;
}

// 1024: the usage texts are the longest.
int ShowLoaded(HWND owner, UINT id, const char* caption, UINT style) {
  char* text = AllocScratch(1024);
  if (!text) return 0;
  LoadText(id, text, 1024);
  int answer = Present(owner, id, text, caption, style, 0);
  FreeScratch(text);
  return answer;
}

}  // namespace

int ShowMessage(HWND owner, UINT id, UINT style) { return ShowLoaded(owner, id, State.AppCaption, style); }

int ShowMessageText(HWND owner, UINT id, const char* text, UINT style) {
  return ShowFormatted(owner, id, text, 512, 256, 255, State.AppCaption, style);
}

int ShowWarning(HWND owner, UINT id) { return ShowLoaded(owner, id, nullptr, kStyleWarning); }

void ReportError(HWND owner, int code) {
  State.ReportedError = code;
  // 44 names the damaged setup file like the file errors do.
  if (code == MSG_READ_ERROR || code == MSG_WRITE_ERROR || code == MSG_IN_USE || code == MSG_DAMAGED ||
      code == MSG_NOT_REPLACED || code == MSG_REGISTRY)
    ShowFormatted(owner, (UINT)code, State.ErrorPath, 260, 260, 260, nullptr, kStyleWarning);
  else
    ShowWarning(owner, (UINT)code);
}

int AskRetryCancel(HWND owner, UINT id, const char* text) {
  return ShowFormatted(owner, id, text, 260, 260, 260, nullptr, kStyleRetryCancel);
}

int AskAbortRetryIgnore(HWND owner, UINT id, const char* text) {
  return ShowFormatted(owner, id, text, 256, 128, 127, nullptr, kStyleAbortRetryIgnore);
}

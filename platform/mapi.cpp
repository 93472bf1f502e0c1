/*
 * Implements MAPISendMail by checking the message's recipients into Recipient values, choosing a
 * mail program and running it through Run. For sendmail-style programs, Message builds a MIME text
 * message with EncodedWord headers and a Body, which Run writes to the child's standard input. For
 * xdg-email the fields go as arguments instead. Run polls the child and calls Pause between polls,
 * which runs the message hook. g_cancel is set by MAPICancelSend and cleared at the start of each
 * send; when set, Run stops the child's process group.
 */
#include "platform/mapi.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ticks.h"
#include "platform/unique_fd.h"

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace kavrin::platform {

namespace {

// kind is MAPI_TO, MAPI_CC or MAPI_BCC for a recipient, and MAPI_ORIG for the originator.
struct Recipient {
  ULONG kind;
  std::string name;
  std::string address;
};

// A null text pointer in the message reads as empty text.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

bool ValidAddress(std::string_view address) {
  // A leading "-" would read as an option to the mail program.
  if (address.empty() || address.front() == '-') return false;
  // Blanks and angle brackets would break the "name <address>" form that Mailbox writes, and a
  // control character could start a new header line.
  for (unsigned char c : address)
    if (IsControl(c) || c == ' ' || c == '<' || c == '>') return false;
  return true;
}

// Example: 0xE9 gives "=E9", since the high nibble 14 picks 'E' and the low nibble picks '9'.
std::string Hex(unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  return {'=', digits[c >> 4], digits[c & 15]};
}

// A header value: an encoded word when it holds a control character or a byte above 126.
std::string EncodedWord(std::string_view text, bool phrase) {
  bool plain = true;
  for (unsigned char c : text)
    if (IsControl(c) || c > 126) plain = false;
  if (plain) {
    // Plain text is returned as it is unless it is a display name holding a special character; for
    // example, "Smith, J." holds "," and becomes "\"Smith, J.\"".
    if (!phrase || text.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }
  // Q encoding keeps letters and digits, writes a space as "_" and every other byte as =XX; for
  // example, "Café" becomes "=?ISO-8859-1?Q?Caf=E9?=".
  std::string word = "=?ISO-8859-1?Q?";
  for (unsigned char c : text) {
    if (c == ' ')
      word += '_';
    else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      word += static_cast<char>(c);
    else
      word += Hex(c);
  }
  return word + "?=";
}

std::string Mailbox(const Recipient& r) {
  // An empty name, or one equal to the address, gives the bare address.
  if (r.name.empty() || r.name == r.address) return r.address;
  return EncodedWord(r.name, true) + " <" + r.address + ">";
}

// The body with LF line ends; quoted-printable when a line is too long for mail or holds a control.
std::string Body(std::string_view text, bool* quoted_printable) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both CR and CRLF become a single LF.
    if (text[i] == '\r') {
      lines += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  bool needs = false;
  std::size_t column = 0;
  for (unsigned char c : lines) {
    // column counts bytes since the last LF; a line longer than 998 bytes forces quoted-printable.
    column = c == '\n' ? 0 : column + 1;
    if (column > 998 || (IsControl(c) && c != '\n' && c != '\t')) needs = true;
  }
  *quoted_printable = needs;
  if (!needs) return lines;
  std::string encoded;
  column = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(lines[i]);
    if (c == '\n') {
      encoded += '\n';
      column = 0;
      continue;
    }
    const bool at_line_end = i + 1 == lines.size() || lines[i + 1] == '\n';
    // "=" is escaped because it begins an escape, and a space or tab at a line end is escaped so
    // that it survives transport.
    std::string piece = (c == '=' || c > 126 || (IsControl(c) && c != '\t') || ((c == ' ' || c == '\t') && at_line_end))
                            ? Hex(c)
                            : std::string(1, static_cast<char>(c));
    // Soft break: no line goes past 75 characters before its trailing "=".
    if (column + piece.size() > 75) {
      encoded += "=\n";
      column = 0;
    }
    encoded += piece;
    column += piece.size();
  }
  return encoded;
}

// Each Latin-1 byte of 0x80 or above becomes two UTF-8 bytes; for example, 0xE9 gives 0xC3 0xA9.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Message(const std::string& subject, const std::string& note, const Recipient* originator,
                    const std::vector<Recipient>& recipients) {
  std::string header;
  if (originator != nullptr && !originator->address.empty()) header += "From: " + Mailbox(*originator) + "\n";
  // Indexed by recipient kind; slot 0 is unused because MAPI_TO is 1.
  const char* names[] = {"", "To", "Cc", "Bcc"};
  for (ULONG kind = MAPI_TO; kind <= MAPI_BCC; ++kind) {
    std::string list;
    for (const Recipient& r : recipients) {
      if (r.kind != kind) continue;
      // Recipients of one kind are separated by a comma and a folded continuation line.
      list += (list.empty() ? "" : ",\n ") + Mailbox(r);
    }
    if (!list.empty()) header += std::string(names[kind]) + ": " + list + "\n";
  }
  if (!subject.empty()) header += "Subject: " + EncodedWord(subject, false) + "\n";
  // eight_bit picks the charset and the 8bit encoding, but quoted-printable takes precedence over
  // 8bit when Body needed it.
  bool eight_bit = false;
  for (unsigned char c : note)
    if (c > 126) eight_bit = true;
  bool quoted_printable = false;
  const std::string body = Body(note, &quoted_printable);
  header += "MIME-Version: 1.0\n";
  header += std::string("Content-Type: text/plain; charset=\"") + (eight_bit ? "ISO-8859-1" : "us-ascii") + "\"\n";
  header += std::string("Content-Transfer-Encoding: ") +
            (quoted_printable ? "quoted-printable"
             : eight_bit      ? "8bit"
                              : "7bit") +
            "\n";
  // A blank line ends the header, and a non-empty body is given a final newline.
  return header + "\n" + body + (body.empty() || body.back() == '\n' ? "" : "\n");
}

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The path of a program given by path or by a name on PATH; empty when there is none.
std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  // A name holding "/" is used as a path as it is, without searching PATH.
  if (program.find('/') != std::string::npos) return Executable(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry stands for the current directory.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat info {};
    // The regular-file check skips directories, which can also carry the execute bit.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && Executable(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// Atomic because MAPICancelSend may run from the message hook or from another thread while Run
// polls.
std::atomic<bool> g_cancel{false};

// Waits up to ms for the descriptor (or just the time, for -1), then runs the windows' pending messages.
void Pause(int fd, short events, int ms) {
  // With fd -1, poll gets no descriptors and only sleeps for ms.
  pollfd p{fd, events, 0};
  ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, ms);
  if (MessageHook hook = GetMessageHook()) hook();
}

// The program's group; one that does not end on SIGTERM within a second is killed.
ULONG Stop(pid_t pid) {
  ::kill(-pid, SIGTERM);
  int status = 0;
  // Checks every 10 ms until the child is reaped, sending SIGKILL at the 1000 ms mark.
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited == 1000) ::kill(-pid, SIGKILL);
    ::poll(nullptr, 0, 10);
  }
  // A cancelled send always reports MAPI_USER_ABORT, whatever the child's status.
  return MAPI_USER_ABORT;
}

// Starts program with args, input on its standard input, and waits for it while the windows run.
ULONG Run(const std::string& program, const std::vector<std::string>& args, const std::string* input) {
  std::vector<char*> argv;
  // argv[0] is the program path, and the list ends with a null pointer as posix_spawn requires.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A socket pair instead of a pipe, so that writing to a program that quit gives EPIPE, not SIGPIPE.
  int pair[2] = {-1, -1};
  // SOCK_CLOEXEC keeps both ends out of the child; only the dup2 below gives it its end, as
  // standard input.
  if (input != nullptr && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return MAPI_E_FAILURE;
  detail::UniqueFd ours(pair[0]), theirs(pair[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr)
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // A group of its own, so that a cancel stops what the program started as well.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's group id its own pid, which Stop's kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    return started == ENOENT || started == EACCES || started == ENOEXEC ? MAPI_USER_ABORT : MAPI_E_FAILURE;
  // This process drops its copy of the child's end, so a write after the child quits fails instead
  // of being held.
  theirs.Reset();

  if (input != nullptr) {
    ::fcntl(ours.Get(), F_SETFL, ::fcntl(ours.Get(), F_GETFL) | O_NONBLOCK);
    std::size_t done = 0;
    while (done < input->size()) {
      if (g_cancel) return Stop(pid);
      const ssize_t n = ::send(ours.Get(), input->data() + done, input->size() - done, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Pause(ours.Get(), POLLOUT, 20);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the program stopped reading; its exit status tells the rest
      done += static_cast<std::size_t>(n);
    }
    // Closing our end gives the child end-of-file, which a program reading the whole message waits
    // for.
    ours.Reset();
  }
  int status = 0;
  for (;;) {
    if (g_cancel) return Stop(pid);
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    // A wait error other than EINTR gives up without a status.
    if (ended < 0 && errno != EINTR) return MAPI_E_FAILURE;
    Pause(-1, 0, 20);
  }
  // A non-zero exit or a death by signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

}  // namespace

void MAPICancelSend() { g_cancel = true; }

ULONG MAPISendMail(LHANDLE, ULONG_PTR, MapiMessage* message, FLAGS, ULONG) {
  // Cleared here, so a cancel made before this call has no effect on it.
  g_cancel = false;
  if (message == nullptr) return MAPI_E_INVALID_MESSAGE;
  if (message->nFileCount > 0) return MAPI_E_ATTACHMENT_NOT_FOUND;
  std::vector<Recipient> recipients;
  for (ULONG i = 0; i < message->nRecipCount; ++i) {
    // Checked inside the loop, so a null list with a zero count passes here and is rejected as
    // empty below.
    if (message->lpRecips == nullptr) return MAPI_E_INVALID_RECIPS;
    const MapiRecipDesc& r = message->lpRecips[i];
    if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC) return MAPI_E_BAD_RECIPTYPE;
    Recipient recipient{r.ulRecipClass, Text(r.lpszName), Text(r.lpszAddress)};
    if (recipient.address.empty()) recipient.address = recipient.name;
    // For example, "SMTP:a@b" becomes "a@b".
    if (recipient.address.rfind("SMTP:", 0) == 0) recipient.address.erase(0, 5);
    if (!ValidAddress(recipient.address)) return MAPI_E_INVALID_RECIPS;
    recipients.push_back(std::move(recipient));
  }
  if (recipients.empty()) return MAPI_E_INVALID_RECIPS;
  Recipient originator;
  if (message->lpOriginator != nullptr) {
    originator = {MAPI_ORIG, Text(message->lpOriginator->lpszName), Text(message->lpOriginator->lpszAddress)};
    if (originator.address.rfind("SMTP:", 0) == 0) originator.address.erase(0, 5);
    // An empty originator address is allowed; Message then writes no From header.
    if (!originator.address.empty() && !ValidAddress(originator.address)) return MAPI_E_INVALID_RECIPS;
  }
  const std::string subject = Text(message->lpszSubject);
  const std::string note = Text(message->lpszNoteText);

  // With "-t", the mail program takes the recipients from the To, Cc and Bcc headers; "-oi" stops
  // a line holding only "." from ending the input.
  const std::vector<std::string> sendmail_args = {"-t", "-oi"};
  if (const char* command = std::getenv("KAVRIN_MAIL_COMMAND"); command != nullptr && *command != '\0') {
    const std::string program = FindProgram(command);
    // A set command that cannot be found does not fall back to the other programs.
    if (program.empty()) return MAPI_USER_ABORT;
    const std::string text = Message(subject, note, message->lpOriginator ? &originator : nullptr, recipients);
    return Run(program, sendmail_args, &text);
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0')) {
    const std::string program = FindProgram("xdg-email");
    // When xdg-email is missing, the sendmail path below is used instead.
    if (!program.empty()) {
      // "--utf8" declares the arguments as UTF-8, which is why the subject and note are converted
      // from Latin-1.
      std::vector<std::string> args = {"--utf8"};
      for (const Recipient& r : recipients) {
        if (r.kind == MAPI_CC) args.insert(args.end(), {"--cc", r.address});
        if (r.kind == MAPI_BCC) args.insert(args.end(), {"--bcc", r.address});
      }
      if (!subject.empty()) args.insert(args.end(), {"--subject", Latin1ToUtf8(subject)});
      if (!note.empty()) args.insert(args.end(), {"--body", Latin1ToUtf8(note)});
      // To recipients go last, as mailto: arguments after the options.
      for (const Recipient& r : recipients)
        if (r.kind == MAPI_TO) args.push_back("mailto:" + r.address);
      // No input, so the child's standard input is /dev/null.
      return Run(program, args, nullptr);
    }
  }
  const std::string sendmail = "/usr/sbin/sendmail";
  if (!Executable(sendmail)) return MAPI_USER_ABORT;
  const std::string text = Message(subject, note, message->lpOriginator ? &originator : nullptr, recipients);
  return Run(sendmail, sendmail_args, &text);
}

}  // namespace kavrin::platform

// Looks at the files that a configuration names.
#include "tools/plc_gateway/config/check_files.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "tools/plc_gateway/model/named_file.h"

namespace plc_gateway {
namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The bytes of a file that the gateway itself will read; nothing when it was told that it cannot be read.
std::string checked_file(const std::string& path, Place place, Findings& findings) {
  plc_base::FileText file = plc_base::read_file(path, kMostNamedFileBytes);
  if (!file.problem.empty()) {
    findings.error(place, file.problem + "; correct the path, or let the gateway's user read it");
  } else if (file.text.find_first_not_of(" \t\r\n") == std::string::npos) {
    findings.error(place, path + " is empty: write into it what it is for");
    file.text.clear();
  }
  return std::move(file.text);
}

void note_if_public(const std::string& path, Place place, const char* what, Findings& findings) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IROTH) == 0) return;
  findings.note(place,
                "everybody on this machine can read " + std::string(what) + " in " + path + ": chmod 640 " + path);
}

// What an editor may have left around the password, all of which is sent; nothing when it is alone.
std::string left_around(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return "begins with a byte order mark";
  if (text.find_first_of("\r\n") != std::string::npos) return "has more than one line";
  if (text.find_first_of(" \t") == 0) return "begins with a blank";
  return text.find_last_of(" \t") + 1 == text.size() ? "ends with a blank" : "";
}

void check_password(const Draft& draft, Findings& findings) {
  const std::string& path = draft.config.password_file;
  if (path.empty()) return;
  const std::string text = checked_file(path, draft.places.password_file, findings);
  if (text.empty()) return;
  if (const std::string left = left_around(text); !left.empty()) {
    findings.note(draft.places.password_file, path + " " + left +
                                                  ", which is sent with the password: if it is none of it, write the "
                                                  "password alone (printf '%s\\n' PASSWORD > FILE)");
  }
  note_if_public(path, draft.places.password_file, "the password", findings);
}

void check_certificate(const std::string& path, Place place, Findings& findings) {
  if (path.empty()) return;
  const std::string text = checked_file(path, place, findings);
  if (text.empty() || text.find("-----BEGIN CERTIFICATE-----") != std::string::npos) return;
  findings.error(place, path + " holds no certificate in PEM form: name a file with -----BEGIN CERTIFICATE-----");
}

void check_key(const Draft& draft, Findings& findings) {
  const std::string& path = draft.config.key_file;
  if (path.empty()) return;
  const std::string text = checked_file(path, draft.places.key_file, findings);
  if (text.empty()) return;
  if (text.find("PRIVATE KEY-----") == std::string::npos) {
    findings.error(draft.places.key_file,
                   path + " holds no private key in PEM form: name a file with -----BEGIN PRIVATE KEY-----");
  } else if (text.find("ENCRYPTED") != std::string::npos) {
    findings.error(draft.places.key_file,
                   "the key in " + path + " has a passphrase, and nobody is there to type it: store it without one");
  } else {
    note_if_public(path, draft.places.key_file, "the key", findings);
  }
}

// Nothing is made in it. Files of the kernel's own folders are known by their kind alone: root may write everywhere.
void check_journal_folder(const std::string& path, bool is_folder, Place place, Findings& findings) {
  if (!is_folder) {
    findings.error(place, path + " is not a folder: name one, or remove the file");
    return;
  }
  struct statfs system {};
  const bool is_known = statfs(path.c_str(), &system) == 0;
  if (is_known && (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC)) {
    findings.error(place, path + " is the system's own and takes no files: name a folder on a disk");
    return;
  }
  if (access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
    findings.error(place, "cannot write in the folder " + path + ": " + std::strerror(errno) +
                              "; let the gateway's user write there, or name another folder");
  }
}

// The service's unit makes the folder at its start, so that it may still be missing; a whole path that is missing is a
// mistyped one.
void check_journal(const Draft& draft, Findings& findings) {
  const std::string& path = draft.config.journal_folder;
  if (path.empty()) return;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    check_journal_folder(path, S_ISDIR(status.st_mode), draft.journal_folder, findings);
    return;
  }
  const int reason = errno;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string above = folder_of(trimmed);
  const bool is_last_missing = reason == ENOENT && access(above.empty() ? "." : above.c_str(), F_OK) == 0;
  if (is_last_missing) {
    findings.note(draft.journal_folder, "there is no folder " + path +
                                            " yet: the service's unit makes it under "
                                            "/var/lib/plc-gateway, else make it before the gateway runs");
  } else {
    findings.error(draft.journal_folder, "cannot open the folder " + path + ": " + std::strerror(reason) +
                                             "; correct the path, or make the folder");
  }
}

}  // namespace

void set_paths(Draft& draft) {
  Config& config = draft.config;
  const std::string folder = folder_of(config.file);
  const auto set = [&](std::string& path) {
    if (!path.empty() && path.front() != '/') path.insert(0, folder);
  };
  for (PlacedText& path : draft.tags) {
    set(path.text);
    config.controller.tags.push_back(path.text);
  }
  for (std::string* path : {&config.password_file, &config.ca_file, &config.cert_file, &config.key_file,
                            &config.journal_folder, &config.controller.profile}) {
    set(*path);
  }
  // A driver without a slash is one of the two builds.
  if (config.controller.driver.find('/') != std::string::npos) set(config.controller.driver);
}

void check_files(const Draft& draft, Findings& findings) {
  check_password(draft, findings);
  check_certificate(draft.config.ca_file, draft.places.ca_file, findings);
  check_certificate(draft.config.cert_file, draft.places.cert_file, findings);
  check_key(draft, findings);
  check_journal(draft, findings);
}

}  // namespace plc_gateway

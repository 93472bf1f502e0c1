/*
 * Keeps one process-wide list of sessions. Each session holds databases, and each database tracks
 * its datasets. Sessions() builds the list lazily, and its constructor makes the default session;
 * while that runs, `building` points at the half-built list so the TSession constructor can
 * register without calling Sessions() again. A database joins the session that owns it, or else
 * the default session, and Open can move it to the session its session name picks and activate
 * that session. Activating a session makes it current in the list; deactivating it closes or
 * deletes its databases, newest first. Table passwords go to the engine's global list under a
 * nesting session lock.
 */
#include "classlib/data/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "classlib/data/data_set.h"
#include "classlib/data/exceptions.h"
#include "classlib/data/text_compare.h"
#include "engine/data_file.h"
#include "engine/password_list.h"
#include "runtime/code_pages.h"
#include "runtime/conversions.h"

namespace kavrin::classlib {
namespace {

// A function-local static gives the list a single slot, created on first use. Sessions fills the
// slot and DBFinalization empties it.
std::unique_ptr<TSessionList>& SessionListSlot() {
  static std::unique_ptr<TSessionList> list;
  return list;
}

// Set by SetPasswordDialog and called by AskPassword only when a session has no OnPassword
// handler. It stays empty until it is set.
std::function<bool(TSession&)>& PasswordDialog() {
  static std::function<bool(TSession&)> dialog;
  return dialog;
}

// The list being built: sessions created while it starts join it without recursion.
TSessionList* building = nullptr;

// While TSessionList's constructor runs, the slot is still empty, so `building` answers instead.
// Otherwise the slot's pointer is returned, which is null before Sessions() is first called and
// after DBFinalization.
TSessionList* CurrentList() { return building ? building : SessionListSlot().get(); }

// Passwords are cut to this many stored bytes both when added and when removed, so the same text
// always reaches the same entry in the engine list.
constexpr std::size_t kPasswordLimit = 255;

}  // namespace

TSessionList& Sessions() {
  // make_unique runs the list constructor, which creates the default session. That session finds
  // the list through `building`, because this slot is assigned only after make_unique returns.
  if (!SessionListSlot()) SessionListSlot() = std::make_unique<TSessionList>();
  return *SessionListSlot();
}

TSession& Session() { return Sessions().DefaultSession(); }

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Sessions have one lock for all of them; the programs run one thread, so it only has to nest.
class TSessionLock {
 public:
  explicit TSessionLock(TSession& session) {
    // depth_ is one static counter shared by every session, so only the outermost lock makes a
    // session current. MakeCurrent activates a session that has no handle yet.
    if (depth_++ == 0) session.MakeCurrent();
  }
  ~TSessionLock() { --depth_; }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  static inline int depth_ = 0;
};

}  // namespace

// Destroying the list deletes every session. A later Sessions() call builds a fresh list with a
// new default session.
void DBFinalization() { SessionListSlot().reset(); }

void SetPasswordDialog(std::function<bool(TSession&)> dialog) { PasswordDialog() = std::move(dialog); }

TSessionList::TSessionList() {
  // Set before the default session is created so its constructor joins this list. The catch clears
  // it on failure so that no later session is pushed into a list that is being abandoned.
  building = this;
  try {
    default_ = new TSession();
    // These are set after construction, so the default session is registered in sessions_ like any
    // other. Because its name is in sessions_, SetSessionName refuses "Default" in any ASCII case
    // for every other session.
    default_->isDefault_ = true;
    default_->sessionName_ = "Default";
  } catch (...) {
    building = nullptr;
    throw;
  }
  building = nullptr;
}

TSessionList::~TSessionList() {
  // Sessions freed from here no longer find the list, so they are taken out of it first.
  std::vector<TSession*> sessions = std::move(sessions_);
  // A moved-from vector is valid but unspecified; clear makes sure it is empty.
  sessions_.clear();
  // Reverse order deletes the newest session first, so the default session, created first, goes
  // last.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) delete *it;
}

TSession* TSessionList::FindSession(std::string_view name) const {
  // An empty name picks the default session. Otherwise the search compares names in ASCII case
  // only, in creation order, and returns null when no name matches.
  if (name.empty()) return default_;
  for (TSession* session : sessions_) {
    if (SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

// --- TSession ------------------------------------------------------------------------------------

TSession::TSession(TComponent* owner) : TComponent(owner) {
  // Outside list construction the list may not exist yet. Sessions() then creates it together with
  // its default session, so this session is placed after the default.
  TSessionList* list = CurrentList();
  if (!list) list = &Sessions();
  list->sessions_.push_back(this);
}

TSession::~TSession() {
  MarkDestroying();
  // The loop runs over a copy of the list, and errors from Close are dropped so destruction
  // continues. Clearing session_ stops each database from calling back into this half-destroyed
  // session when it is destroyed later.
  for (TDatabase* database : std::vector<TDatabase*>(databases_)) {
    try {
      database->Close();
    } catch (...) {
    }
    database->session_ = nullptr;
  }
  databases_.clear();
  // The databases this session owns go now, while the session is whole.
  DestroyComponents();
  // During DBFinalization the slot has already been emptied, so this finds nothing. Otherwise the
  // session removes itself and clears the default_ and current_ pointers that would otherwise
  // dangle.
  if (TSessionList* list = CurrentList()) {
    auto found = std::find(list->sessions_.begin(), list->sessions_.end(), this);
    if (found != list->sessions_.end()) list->sessions_.erase(found);
    if (list->default_ == this) list->default_ = nullptr;
    if (list->current_ == this) list->current_ = nullptr;
  }
}

void TSession::SetSessionName(std::string name) {
  // A session cannot be renamed while it is active. An empty name is accepted here, but
  // StartSession refuses to start with it.
  if (Active()) DatabaseError("Cannot perform this operation on an active session");
  if (TSessionList* list = CurrentList()) {
    for (TSession* other : list->sessions_) {
      if (other != this && SameText(other->sessionName_, name)) {
        DatabaseError(FormatMessage("Duplicate session name '%s'", {name}));
      }
    }
  }
  sessionName_ = std::move(name);
}

void TSession::SetActive(bool active) {
  // Requests made while loading are ignored. Deactivating a session that is not active does
  // nothing, but asking for activation runs StartSession(true) every time.
  if (Loading()) return;
  if (active || Active()) StartSession(active);
}

void TSession::MakeCurrent() {
  // Only non-default sessions ever get a handle (see StartSession), so MakeCurrent on the default
  // session goes through SetActive(true) each time.
  if (handle_) {
    if (TSessionList* list = CurrentList()) list->current_ = this;
  } else {
    SetActive(true);
  }
}

// Directories are stored as given and upper-cased, ASCII letters only, when read.
std::string TSession::NetFileDir() const { return Upper(netFileDir_); }
std::string TSession::PrivateDir() const { return Upper(privateDir_); }

void TSession::SetNetFileDir(std::string directory) {
  // Only an active session changes the working directory, and it changes it for the whole process.
  // An inactive session only records the path, which StartSession applies on activation. errno is
  // saved first so that building the message cannot change it.
  if (Active() && !directory.empty() && ::chdir(directory.c_str()) != 0) {
    const int error = errno;
    throw EInOutError(std::string("I/O error ") + std::to_string(error) + ": " + std::strerror(error), error);
  }
  netFileDir_ = std::move(directory);
}

void TSession::StartSession(bool start) {
  TSessionList* list = CurrentList();
  if (start) {
    // OnStartup runs before the name check, so a handler can still set the name.
    if (OnStartup) OnStartup(*this);
    if (sessionName_.empty()) DatabaseError("Session name missing");
    // Starting a non-default session first activates the default session, which makes the default
    // current. The line below then makes this session current again, so the order matters.
    if (!isDefault_ && list && list->default_) list->default_->SetActive(true);
    if (!isDefault_) handle_ = this;
    if (list) list->current_ = this;
    try {
      // If applying either directory throws, the partial start is undone and the error is passed
      // on.
      if (!netFileDir_.empty()) SetNetFileDir(netFileDir_);
      if (!privateDir_.empty()) SetPrivateDir(privateDir_);
    } catch (...) {
      StartSession(false);
      throw;
    }
    return;
  }
  if (list) list->current_ = this;
  // The loop runs over a copy because deleting a temporary database removes it from databases_
  // through its destructor. The check below skips any database that an earlier close or delete has
  // already taken out.
  const std::vector<TDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if (std::find(databases_.begin(), databases_.end(), *it) == databases_.end()) continue;
    if ((*it)->Temporary()) {
      delete *it;
    } else {
      (*it)->Close();
    }
  }
  // A non-default session hands "current" back to the default session; the default session stays
  // current itself.
  if (!isDefault_ && list && list->default_) list->current_ = list->default_;
  handle_ = nullptr;
}

TDatabase* TSession::FindDatabase(std::string_view name) const {
  // The match ignores ASCII case, and an empty name finds a database whose name is also empty.
  for (TDatabase* database : databases_) {
    if (SameText(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TDatabase* TSession::OpenDatabase(std::string_view name) {
  // An existing database of that name is reused. Otherwise a temporary one owned by this session
  // is made with KeepConnection off, so that CloseDatabase frees it once it has no datasets. If
  // the name is refused, deleting the new database unregisters it again.
  TDatabase* database = FindDatabase(name);
  if (!database) {
    database = new TDatabase(this);
    database->SetTemporary(true);
    database->SetKeepConnection(false);
    try {
      database->SetDatabaseName(std::string(name));
    } catch (...) {
      delete database;
      throw;
    }
  }
  database->Open();
  return database;
}

void TSession::CloseDatabase(TDatabase* database) {
  // Nothing is freed while datasets are attached or while the database is closing; a database that
  // is not temporary, or that keeps its connection, stays.
  if (!database || database->DataSetCount() > 0 || database->Closing()) return;
  if (database->Temporary() && !database->KeepConnection()) delete database;
}

void TSession::RemoveDatabase(TDatabase* database) {
  auto found = std::find(databases_.begin(), databases_.end(), database);
  if (found != databases_.end()) databases_.erase(found);
}

void TSession::AddPassword(std::string_view password) {
  if (password.empty()) return;
  // Table passwords are stored in Windows-1252; the text is never quoted in the refusal.
  const std::string stored = runtime::Utf8ToDescriptorText(password, "The password", false);
  // The lock makes this session current before the engine's shared password list is touched.
  TSessionLock lock(*this);
  engine::TablePasswords().Add(std::string_view(stored).substr(0, kPasswordLimit));
}

void TSession::RemovePassword(std::string_view password) {
  if (password.empty()) return;
  std::string stored;
  try {
    stored = runtime::Utf8ToDescriptorText(password, "The password", false);
  } catch (const runtime::EConvertError&) {
    return;  // a password Windows-1252 cannot hold was never added
  }
  TSessionLock lock(*this);
  engine::TablePasswords().Remove(std::string_view(stored).substr(0, kPasswordLimit));
}

void TSession::RemoveAllPasswords() {
  TSessionLock lock(*this);
  engine::TablePasswords().Clear();
}

bool TSession::AskPassword() {
  // The handler sets continueOpen itself. With no handler, the global dialog decides, and with no
  // dialog the answer is false.
  if (OnPassword) {
    bool continueOpen = false;
    OnPassword(*this, continueOpen);
    return continueOpen;
  }
  return PasswordDialog() ? PasswordDialog()(*this) : false;
}

// --- TDatabase -----------------------------------------------------------------------------------

TDatabase::TDatabase(TComponent* owner) : TComponent(owner) {
  auto* session = dynamic_cast<TSession*>(owner);
  // Any owner that is not a session, null included, places the database in the default session,
  // which also creates the list if needed.
  session_ = session ? session : &Sessions().DefaultSession();
  session_->AddDatabase(this);
}

TDatabase::~TDatabase() {
  MarkDestroying();
  try {
    // Close errors are dropped so that destruction can finish.
    Close();
  } catch (...) {
  }
  // Close returns early on a database that was never opened, so any datasets still listed are
  // detached here. The copy is needed because RemoveDataSet edits the list.
  for (TDataSet* dataSet : std::vector<TDataSet*>(dataSets_)) RemoveDataSet(dataSet);
  // session_ is null when the session was destroyed first.
  if (session_) session_->RemoveDatabase(this);
}

void TDatabase::SetDatabaseName(std::string name) {
  if (connected_) DatabaseError("Cannot perform this operation on an open database");
  if (session_) {
    // Duplicate names are checked only within the current session. Open checks again when it moves
    // the database to another session.
    TDatabase* other = session_->FindDatabase(name);
    if (other && other != this) DatabaseError(FormatMessage("Duplicate database name '%s'", {name}));
  }
  databaseName_ = std::move(name);
}

void TDatabase::SetSessionName(std::string name) {
  CheckInactive();
  sessionName_ = std::move(name);
}

void TDatabase::CheckActive() const {
  if (!connected_) DatabaseError("Cannot perform this operation on a closed database");
}

void TDatabase::CheckInactive() const {
  if (connected_) DatabaseError("Cannot perform this operation on an open database");
}

void TDatabase::SetParams(const TStringList& params) {
  CheckInactive();
  params_.Assign(params);
}

void TDatabase::Open() {
  if (connected_) return;
  if (databaseName_.empty() && !temporary_) DatabaseError("Database name missing");
  // Without a session name the database stays in the session that made it.
  TSession* target = sessionName_.empty() && session_ ? session_ : Sessions().FindSession(sessionName_);
  if (!target) DatabaseError(FormatMessage("Invalid session name %s", {sessionName_}));
  // Moving the database checks for a duplicate name in the target session, unregisters it from the
  // old one and registers it in the new one.
  if (target != session_) {
    TDatabase* other = target->FindDatabase(databaseName_);
    if (other && other != this) DatabaseError(FormatMessage("Duplicate database name '%s'", {databaseName_}));
    if (session_) session_->RemoveDatabase(this);
    session_ = target;
    target->AddDatabase(this);
  }
  target->SetActive(true);
  // connected_ is set only after the target session has started, so a failure leaves the database
  // closed.
  connected_ = true;
}

void TDatabase::StartTransaction() {
  CheckActive();
  if (inTransaction_) DatabaseError(FormatMessage("Database %s already has an active transaction", {databaseName_}));
  std::vector<TDataSet*> started;
  bool cursors = false;
  try {
    for (TDataSet* dataSet : dataSets_) {
      // Datasets without a cursor handle take no part in the transaction.
      if (!dataSet->Handle()) continue;
      cursors = true;
      dataSet->Handle()->StartTransaction();
      // A read-only cursor starts none; the database is marked only for what the engine started.
      if (dataSet->Handle()->InTransaction()) started.push_back(dataSet);
    }
  } catch (...) {
    // The ones already started go back, so no cursor is left in a transaction nobody will end.
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
      try {
        (*it)->Handle()->Rollback();
      } catch (...) {
      }
    }
    throw;
  }
  // Example: two cursors that are both read-only leave started empty, so no transaction is
  // recorded. With no cursors at all, the database is marked as in a transaction with an empty
  // set, and a later Commit or Rollback does nothing but clear the mark.
  if (cursors && started.empty()) return;
  transactionSets_ = std::move(started);
  inTransaction_ = true;
}

void TDatabase::Commit() {
  CheckActive();
  EndTransaction(true);
}

void TDatabase::Rollback() {
  CheckActive();
  EndTransaction(false);
}

void TDatabase::EndTransaction(bool commit) {
  if (!inTransaction_) DatabaseError(FormatMessage("Database %s has no active transaction", {databaseName_}));
  // The loop runs over a copy because Cancel, Refresh or Commit may change the lists. inList skips
  // datasets that were removed since the start or have lost their cursor.
  const std::vector<TDataSet*> sets = transactionSets_;
  auto inList = [&](TDataSet* dataSet) {
    return std::find(dataSets_.begin(), dataSets_.end(), dataSet) != dataSets_.end() && dataSet->Handle();
  };
  for (TDataSet* dataSet : sets) {
    if (!inList(dataSet)) continue;
    if (commit) {
      dataSet->CheckBrowseMode();
      dataSet->Handle()->Commit();
    } else {
      // Pending edits are cancelled before the rollback, and Refresh then shows the restored
      // records.
      dataSet->Cancel();
      dataSet->Handle()->Rollback();
      dataSet->Refresh();
    }
  }
  // These flags are reached only if every dataset succeeded; a throw leaves the transaction
  // marked.
  transactionSets_.clear();
  inTransaction_ = false;
}

void TDatabase::Close() {
  if (!connected_) return;
  // While closing_ is set, CloseDatabase ignores this database. Reset clears the flag on every way
  // out, a throw included.
  closing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{closing_};
  // Each pass takes the current last dataset again, because RemoveDataSet shrinks the list;
  // datasets close newest first.
  for (auto it = dataSets_.rbegin(); it != dataSets_.rend(); it = dataSets_.rbegin()) {
    TDataSet* dataSet = *it;
    try {
      dataSet->Close();
    } catch (...) {
      // A database being freed lets go of a dataset that cannot write, which would otherwise outlive it
      // pointing here; an explicit close reports the failure with the dataset still open.
      if (!Destroying()) throw;
      dataSet->CloseWithoutWriting();
    }
    // A dataset that stayed in the list after closing would be closed forever.
    RemoveDataSet(dataSet);
    if (dataSets_.empty()) break;
  }
  // An explicit Close that throws from a dataset leaves the database connected.
  connected_ = false;
  inTransaction_ = false;
  transactionSets_.clear();
}

std::string TDatabase::GetDirectory() const {
  // A name no database component carries (the one made for a dataset) names a folder, also a plain
  // word: taken for an alias it would be the current folder, wherever that has moved.
  if (databaseName_.empty() || temporary_ || databaseName_.find_first_of("/:\\") != std::string::npos) {
    return databaseName_;
  }
  // Otherwise the result is the text after the first "PATH=", in any ASCII case, found in a
  // parameter line. For example, "Path=/data/x" gives "/data/x", and no such line gives an empty
  // string.
  for (int i = 0; i < params_.Count(); ++i) {
    const std::string& line = params_[i];
    std::string upper = line;
    for (char& c : upper) c = AsciiUpper(c);
    const std::size_t at = upper.find("PATH=");
    if (at != std::string::npos) return line.substr(at + 5);
  }
  return {};
}

void TDatabase::AddDataSet(TDataSet* dataSet) {
  // A dataset already in the list is not added a second time.
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TDatabase::RemoveDataSet(TDataSet* dataSet) {
  auto found = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
  if (found != dataSets_.end()) dataSets_.erase(found);
  // The dataset also leaves the transaction set, so EndTransaction never reaches it.
  auto inTransaction = std::find(transactionSets_.begin(), transactionSets_.end(), dataSet);
  if (inTransaction != transactionSets_.end()) transactionSets_.erase(inTransaction);
}

}  // namespace kavrin::classlib

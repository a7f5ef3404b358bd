// The framework's exception classes and the exception left pending by a
// plug-in call, raised in C++ when the call returns.
#include <cstring>

#include "framework/runtime_internal.h"

namespace dorn {
namespace {

// Framework-side state of each exception instance; the destructor drops the one reference held on
// the message, so a stored string must be owned by this record.
struct ExceptionImpl : Impl {
  DornString message = nullptr;
  int32_t error_number = 0;
  ~ExceptionImpl() override { RuntimeUnlockString(message); }
};

// Holds one reference; nil when nothing is pending.
DornObject g_pending = nullptr;

// A nil super_name makes the root class, with the instance state, the Message and ErrorNumber
// properties and the ExceptionImpl binding; any other name gets only a super link to a class
// already registered.
void AddExceptionClass(const char *name, const char *super_name) {
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = name;
  if (super_name == nullptr) {
    cls->init = [](DornObject o) { o->impl = static_cast<Impl *>(new ExceptionImpl); };
    Property message;
    message.name = "Message";
    message.type = "String";
    message.get_string = [](DornObject o) {
      DornString s = ImplOf<ExceptionImpl>(o)->message;
      // The getter hands out a new reference, so it locks the stored string.
      RuntimeLockString(s);
      return s;
    };
    message.set_string = [](DornObject o, DornString s) {
      auto *e = ImplOf<ExceptionImpl>(o);
      // Locking the new string before unlocking the old keeps a string assigned to itself from
      // being freed in between.
      RuntimeLockString(s);
      RuntimeUnlockString(e->message);
      e->message = s;
    };
    Property number;
    number.name = "ErrorNumber";
    number.type = "Integer";
    number.get_int = [](DornObject o) { return ImplOf<ExceptionImpl>(o)->error_number; };
    number.set_int = [](DornObject o, int32_t v) { ImplOf<ExceptionImpl>(o)->error_number = v; };
    cls->properties = {message, number};
  } else {
    cls->super = FindClass(super_name);
  }
  RuntimeClass *registered = RegisterClass(std::move(cls));
  if (super_name == nullptr) ImplClass<ExceptionImpl>() = registered;
}

}  // namespace

void RegisterExceptionClasses() {
  // The root goes first: each later class looks it up as its super.
  AddExceptionClass("RuntimeException", nullptr);
  for (const char *name :
       {"NilObjectException", "OutOfBoundsException", "OutOfMemoryException",
        "KeyNotFoundException", "ThreadAccessingUIException", "PluginEntrypointException",
        "IllegalCastException", "UnsupportedFormatException", "InvalidArgumentException"}) {
    AddExceptionClass(name, "RuntimeException");
  }
}

// The slot keeps its own reference; when one is already pending, the newcomer's reference is
// dropped again at once.
void SetPendingException(DornObject exception) {
  if (exception == nullptr) return;
  RuntimeLockObject(exception);
  if (g_pending == nullptr) {
    g_pending = exception;
  } else {
    // The first exception of a call is the one the caller sees.
    RuntimeUnlockObject(exception);
  }
}

// Returns a new reference holding the message as a fresh UTF-8 string; an unknown class name, or
// the name of a class that is not an exception, yields a RuntimeException.
DornObject NewException(const char *class_name, const std::string &message) {
  DornObject e = RuntimeNewInstanceByName(class_name);
  if (ImplOf<ExceptionImpl>(e) == nullptr) {
    // No such class, or one that is not an exception.
    RuntimeUnlockObject(e);
    e = RuntimeNewInstanceByName("RuntimeException");
  }
  DornString text =
      RuntimeNewString(message.data(), static_cast<int32_t>(message.size()), kDornEncodingUTF8);
  ImplOf<ExceptionImpl>(e)->message = text;
  return e;
}

void Raise(const char *class_name, const std::string &message) {
  throw DornException(NewException(class_name, message));
}

}  // namespace dorn

using namespace dorn;

// what_ becomes the class name plus ": " and the message when that is non-empty, e.g.
// "KeyNotFoundException: no key"; the string read from Message is a new reference, released right
// after.
DornException::DornException(DornObject exception) : object_(exception) {
  what_ = RuntimeObjectClassName(exception);
  DornString message = nullptr;
  if (RuntimeGetPropertyString(exception, "Message", &message) && message != nullptr &&
      message->length > 0) {
    what_ += ": ";
    what_ += RuntimeStringText(message);
  }
  RuntimeUnlockString(message);
}

DornException::DornException(const DornException &other)
    : std::exception(other), object_(other.object_), what_(other.what_) {
  // Each copy holds its own reference, which its destructor drops.
  RuntimeLockObject(object_);
}

DornException::~DornException() { RuntimeUnlockObject(object_); }

void RuntimeCheckPendingException() {
  DornObject pending = RuntimeTakePendingException();
  // The reference taken from the slot passes to the thrown DornException.
  if (pending != nullptr) throw DornException(pending);
}

extern "C" DornObject RuntimeTakePendingException(void) {
  DornObject pending = g_pending;
  g_pending = nullptr;
  return pending;
}

extern "C" {

DornObject RuntimeNewException(const char *class_name, const char *message) {
  EnsureBuiltins();
  return NewException(class_name ? class_name : "RuntimeException", message ? message : "");
}

void RuntimeRaiseException(DornObject exception) {
  if (exception == nullptr) Raise("NilObjectException", "");
  // DornException takes over a reference, so one is added here and the caller keeps its own.
  RuntimeLockObject(exception);
  throw DornException(exception);
}

void RuntimeReraiseException(DornObject exception) { RuntimeRaiseException(exception); }

void RaiseNilObjectException(void) { Raise("NilObjectException", ""); }

void RuntimeRaisePendingException(void) { RuntimeCheckPendingException(); }

}  // extern "C"

// Components, ownership, events, resources by name and the reader of form descriptions.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The base of every failure the platform raises; its message is what the error report shows.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  std::string Message() const { return what(); }
};

class TObject {
 public:
  virtual ~TObject() = default;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = std::bitset<7>;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
// A handler found by name, bound to its form.
using TMethod = std::variant<TNotifyEvent, TMouseEvent>;

class TComponent;

// A form class's published members: the components and handlers its description may name.
class TPublished {
 public:
  explicit TPublished(std::string className) : className_(std::move(className)) {}

  template <class Form, class C>
  TPublished& Field(std::string name, C* Form::*member) {
    fields_.push_back({std::move(name), [member](TComponent& root, TComponent& c) {
                         C* typed = dynamic_cast<C*>(&c);
                         if (typed) static_cast<Form&>(root).*member = typed;
                         return typed != nullptr;
                       }});
    return *this;
  }
  template <class Form>
  TPublished& Method(std::string name, void (Form::*method)(TObject*)) {
    methods_.push_back({std::move(name), [method](TComponent& root) -> TMethod {
                          Form* f = static_cast<Form*>(&root);
                          return TNotifyEvent([f, method](TObject* s) { (f->*method)(s); });
                        }});
    return *this;
  }
  template <class Form>
  TPublished& Method(std::string name,
                     void (Form::*method)(TObject*, TMouseButton, TShiftState, int, int)) {
    methods_.push_back({std::move(name), [method](TComponent& root) -> TMethod {
                          Form* f = static_cast<Form*>(&root);
                          return TMouseEvent([f, method](TObject* s, TMouseButton b, TShiftState sh,
                                                         int x,
                                                         int y) { (f->*method)(s, b, sh, x, y); });
                        }});
    return *this;
  }

  const std::string& ClassName() const { return className_; }

 private:
  friend class TReader;
  struct FieldEntry {
    std::string name;
    std::function<bool(TComponent& root, TComponent& component)> assign;
  };
  struct MethodEntry {
    std::string name;
    std::function<TMethod(TComponent& root)> bind;
  };
  std::string className_;
  std::vector<FieldEntry> fields_;
  std::vector<MethodEntry> methods_;
};

// One property value as a description writes it.
struct TValue {
  enum Kind { Integer, String, Identifier, Set };
  Kind kind = Integer;
  std::int64_t integer = 0;
  std::string text;                // a string's text or an identifier
  std::vector<std::string> items;  // a set's members

  int AsInteger() const;
  bool AsBoolean() const;
  const std::string& AsString() const;
  const std::string& AsIdentifier() const;
  const std::vector<std::string>& AsSet() const;
};

class TReader;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& Name) { name_ = Name; }
  const std::vector<TComponent*>& Components() const { return components_; }

  // The class's name as descriptions write it.
  virtual std::string ClassName() const = 0;
  // Published members, for a class whose instances are built from a description.
  virtual const TPublished* Published() const { return nullptr; }

 protected:
  friend class TReader;
  // Assigns one stored property; false if this class has no property of that name.
  virtual bool SetProperty(TReader& Reader, std::string_view Name, const TValue& Value);
  // Makes a component read inside `Parent`'s block a child of it (controls inside a form).
  virtual void SetParentComponent(TComponent* /*Parent*/) {}

 private:
  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Reads a form description into an existing root component: creates its children in file
// order, assigns every property in order and binds handlers by name.
class TReader {
 public:
  TReader(std::string_view Text, std::string_view Source);
  void ReadRootComponent(TComponent& Root);

  // Used by SetProperty: the root's handler of that name.
  TMethod Method(const TValue& Value) const;
  template <class Event>
  Event Handler(const TValue& Value) const {
    TMethod m = Method(Value);
    if (const Event* e = std::get_if<Event>(&m)) return *e;
    throw Exception("handler " + Value.AsIdentifier() + " has the wrong parameters for this event");
  }

 private:
  struct Token;
  Token Next();
  Token Expect(int Kind, const char* What);
  TValue ReadValue();
  void ReadObject(TComponent* Self);
  [[noreturn]] void Fail(const std::string& Message, int Line) const;

  std::string_view text_;
  std::string source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  TComponent* root_ = nullptr;
  std::vector<std::string> read_;  // the root's fields read so far
  static constexpr int kMaxDepth = 32;
  int depth_ = 0;  // objects open inside the root
};

// Creates a component of a class registered under `ClassName`, or nothing if none is. Classes
// register before the program starts, under names that last as long as the program.
using TComponentFactory = TComponent* (*)(TComponent* Owner);
void RegisterClass(std::string_view ClassName, TComponentFactory Factory);

// Data of a resource built into the program; raises an error naming it if there is none.
std::span<const std::byte> FindResourceData(std::string_view Name);

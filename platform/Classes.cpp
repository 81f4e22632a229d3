/*
 * Builds a tree of components from the text of a form description and ties their lifetimes to an
 * owner. ReadRootComponent drives the work: ReadObject calls itself for nested objects, Next cuts
 * the text into tokens, and ReadValue makes a TValue that the component's SetProperty checks
 * through the As methods. An event property comes back to the reader through Method, which looks
 * the handler up in the root. A class must be registered before a description that nests it is
 * read. Failures are raised as Exception, and the reader adds the source and line to those met
 * while reading.
 */
#include "Classes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "Backend.h"

// ---- values ----

int TValue::AsInteger() const {
  // The reader keeps 64 bits, so the range is tested before narrowing: 2147483648 reads as a
  // number but is refused here.
  if (kind != Integer || integer < INT32_MIN || integer > INT32_MAX)
    throw Exception("an integer is expected");
  return static_cast<int>(integer);
}

// Case matters, and a quoted 'True' is a String, so it is refused.
bool TValue::AsBoolean() const {
  if (kind == Identifier && text == "True") return true;
  if (kind == Identifier && text == "False") return false;
  throw Exception("True or False is expected");
}

const std::string& TValue::AsString() const {
  if (kind != String) throw Exception("a string is expected");
  return text;
}

const std::string& TValue::AsIdentifier() const {
  if (kind != Identifier) throw Exception("an identifier is expected");
  return text;
}

const std::vector<std::string>& TValue::AsSet() const {
  if (kind != Set) throw Exception("a set is expected");
  return items;
}

// ---- components ----

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Children go newest first. Each is unlinked and loses its owner before the delete; otherwise
  // its own destructor would search this list while it is being emptied. The list is looked at
  // afresh on each round, so a child's destructor may delete its siblings.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    last->owner_ = nullptr;
    delete last;
  }
  if (owner_) std::erase(owner_->components_, this);
}

bool TComponent::SetProperty(TReader&, std::string_view, const TValue&) { return false; }

namespace {
// Room enough for the platform's classes, taken up without allocating: registering happens
// before the program starts, where a failure could not be reported.
struct TRegistered {
  std::string_view name;
  TComponentFactory factory = nullptr;
};
// A null factory marks a free slot. The array is initialised at compile time, so registrations
// made by other static initialisers find it ready in whatever order they run.
std::array<TRegistered, 8> registry;

const TRegistered* FindClass(std::string_view Name) {
  for (const TRegistered& r : registry)
    if (r.factory && r.name == Name) return &r;
  return nullptr;
}
}  // namespace

void RegisterClass(std::string_view ClassName, TComponentFactory Factory) {
  for (TRegistered& r : registry) {
    // Slots fill from the front, so a name already present is met before the first free slot, and
    // registering it again replaces its factory.
    if (!r.factory || r.name == ClassName) {
      r = {ClassName, Factory};
      return;
    }
  }
  throw Exception("no room to register class " + std::string(ClassName));
}

std::span<const std::byte> FindResourceData(std::string_view Name) {
  auto data = backend::GetBackend().Resource(Name);
  if (!data) throw Exception("Resource " + std::string(Name) + " not found");
  return *data;
}

// ---- the reader ----

struct TReader::Token {
  // A Symbol holds its single character in text; an Integer leaves text empty.
  enum Kind { End, Name, Integer, String, Symbol };
  Kind kind = End;
  std::string text;
  std::int64_t integer = 0;
  int line = 0;
};

// The text is only viewed and must outlive the reader, while the source name is copied.
TReader::TReader(std::string_view Text, std::string_view Source) : text_(Text), source_(Source) {}

void TReader::Fail(const std::string& Message, int Line) const {
  throw Exception(source_ + " line " + std::to_string(Line) + ": " + Message);
}

TReader::Token TReader::Next() {
  // Reading past the end gives a zero character, which ends the scans below without bounds checks
  // of their own.
  auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  Token t;
  t.line = line_;
  if (pos_ >= text_.size()) return t;
  char c = text_[pos_];
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    std::size_t start = pos_;
    // A dot continues a name, so Font.Size would be one token.
    while (std::isalnum(static_cast<unsigned char>(at(pos_))) || at(pos_) == '_' || at(pos_) == '.')
      ++pos_;
    t.kind = Token::Name;
    t.text = text_.substr(start, pos_ - start);
  } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
    std::size_t start = pos_++;
    while (std::isdigit(static_cast<unsigned char>(at(pos_)))) ++pos_;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    auto [end, ec] = std::from_chars(first, last, t.integer);
    // A lone minus sign and a number beyond 64 bits both fail here.
    if (ec != std::errc() || end != last)
      Fail("bad number '" + std::string(first, last) + "'", line_);
    t.kind = Token::Integer;
  } else if (c == '\'') {
    t.kind = Token::String;
    for (++pos_;; ++pos_) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated string", t.line);
      if (text_[pos_] == '\'') {
        // For 'it''s' the first inner quote sees another after it, is skipped, and the second is
        // added, giving it's. A quote with no other after it closes the string.
        if (at(pos_ + 1) != '\'') break;
        ++pos_;  // '' stands for one quote
      }
      t.text += text_[pos_];
    }
    ++pos_;
  } else if (c == ':' || c == '=' || c == '[' || c == ']' || c == ',') {
    t.kind = Token::Symbol;
    t.text = c;
    ++pos_;
  } else {
    Fail(std::string("unexpected character '") + c + "'", line_);
  }
  return t;
}

TReader::Token TReader::Expect(int Kind, const char* What) {
  Token t = Next();
  if (t.kind != Kind) Fail(std::string(What) + " expected", t.line);
  return t;
}

TValue TReader::ReadValue() {
  Token t = Next();
  TValue v;
  switch (t.kind) {
    case Token::Integer:
      v.kind = TValue::Integer;
      v.integer = t.integer;
      return v;
    case Token::String:
      v.kind = TValue::String;
      v.text = t.text;
      return v;
    case Token::Name:
      v.kind = TValue::Identifier;
      v.text = t.text;
      return v;
    case Token::Symbol:
      if (t.text == "[") {
        v.kind = TValue::Set;
        Token item = Next();
        // For [a, b] the loop stores a, steps over the comma, stores b and stops at the bracket;
        // [] gives an empty set. Text that ends inside the set fails as a missing member.
        while (!(item.kind == Token::Symbol && item.text == "]")) {
          if (item.kind != Token::Name) Fail("set member expected", item.line);
          v.items.push_back(item.text);
          item = Next();
          if (item.kind == Token::Symbol && item.text == ",") item = Next();
        }
        return v;
      }
      break;
    case Token::End:
      break;
  }
  Fail("value expected", t.line);
}

// Reads "Name: TClass", the properties and the nested objects up to the matching "end".
void TReader::ReadObject(TComponent* Self) {
  Token name = Expect(Token::Name, "component name");
  Expect(Token::Symbol, "':'");
  Token cls = Expect(Token::Name, "class name");
  TComponent* parent = Self;
  // A null Self means the outermost object.
  if (!parent) {
    // The root already exists; it must be of the class the description names.
    if (cls.text != root_->ClassName())
      Fail("class " + cls.text + " found where " + root_->ClassName() + " was expected", cls.line);
    Self = root_;
  } else {
    const TRegistered* registered = FindClass(cls.text);
    if (!registered) Fail("unknown class " + cls.text, cls.line);
    // The root owns the new component however deep it is nested, so it is freed with the root even
    // if reading fails later; the enclosing object becomes only its parent.
    Self = registered->factory(root_);
    Self->SetParentComponent(parent);
    const TPublished* published = root_->Published();
    auto field = published ? std::find_if(published->fields_.begin(), published->fields_.end(),
                                          [&](const auto& f) { return f.name == name.text; })
                           : std::vector<TPublished::FieldEntry>::const_iterator{};
    // The null test comes first because without published members the iterator belongs to no list
    // and must not be compared.
    if (!published || field == published->fields_.end())
      Fail(root_->ClassName() + " has no field " + name.text, name.line);
    if (!field->assign(*root_, *Self))
      Fail("field " + name.text + " is not of class " + cls.text, name.line);
    read_.push_back(name.text);
  }
  Self->SetName(name.text);
  for (;;) {
    Token t = Expect(Token::Name, "property, object or end");
    if (t.text == "end") return;
    if (t.text == "object") {
      // Each level takes stack; a description nested beyond any form's needs is refused.
      if (depth_ == kMaxDepth)
        Fail("objects nested more than " + std::to_string(kMaxDepth) + " deep", t.line);
      // The root counts as 0, so 32 levels inside it are accepted and the 33rd is refused.
      ++depth_;
      ReadObject(Self);
      --depth_;
      continue;
    }
    Expect(Token::Symbol, "'='");
    TValue value = ReadValue();
    bool known;
    try {
      known = Self->SetProperty(*this, t.text, value);
    } catch (const Exception& e) {
      // Puts the component and property before the message, as in Button1.Left: an integer is
      // expected. Fail does not return, so known is set whenever it is tested below.
      Fail(name.text + "." + t.text + ": " + e.Message(), t.line);
    }
    if (!known) Fail(cls.text + " has no property " + t.text, t.line);
  }
}

void TReader::ReadRootComponent(TComponent& Root) {
  // Set first, since ReadObject and Method both rely on it. The position and the names read are
  // not reset, so a reader serves one reading.
  root_ = &Root;
  if (Expect(Token::Name, "object").text != "object") Fail("object expected", line_);
  ReadObject(nullptr);
  Token t = Next();
  if (t.kind != Token::End) Fail("text after the final end", t.line);
  // A published field that the description left out is an error, so after a successful return they
  // have all been assigned.
  if (const TPublished* published = Root.Published())
    for (const auto& f : published->fields_)
      if (std::find(read_.begin(), read_.end(), f.name) == read_.end())
        Fail("component " + f.name + " is missing", line_);
}

// The handler returned holds a plain pointer to the root, so it must not be called after the root
// is gone.
TMethod TReader::Method(const TValue& Value) const {
  const std::string& name = Value.AsIdentifier();
  if (const TPublished* published = root_->Published())
    for (const auto& m : published->methods_)
      if (m.name == name) return m.bind(*root_);
  throw Exception("handler " + name + " not found in " + root_->ClassName());
}

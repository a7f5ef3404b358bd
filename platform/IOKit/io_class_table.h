// I/O Kit class names and their superclasses: what a registry file declares,
// then a built-in table of well-known classes, then vendor families by name,
// then the class's "IOMatchCategory" where it names a placed service class,
// then IOService for the rest.
#ifndef IOKIT_IO_CLASS_TABLE_H_
#define IOKIT_IO_CLASS_TABLE_H_

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "keyed_hash.h"

namespace iokit {

class ClassTable {
 public:
  ClassTable();

  // The class's number, interning the name on first use.
  int Intern(std::string_view name);
  // The class's number, or -1 when no entry or declaration named it.
  int Find(std::string_view name) const;
  const std::string& Name(int id) const { return classes_[id].name; }

  // Records that `name`'s direct superclass is `superclass`. Returns false when
  // an earlier declaration named another superclass.
  bool Declare(std::string_view name, std::string_view superclass);

  // Notes that an entry of class `id` carries "IOMatchCategory" = `category`,
  // a hint for a class that nothing else places. Entries of one class that
  // name different categories leave it no hint.
  void NoteMatchCategory(int id, std::string_view category);

  // Fixes every class's chain of superclasses. Returns false, with the class
  // in *culprit, when declarations make a cycle.
  bool Resolve(std::string* culprit);

  // True when `id` is `ancestor` or one of its subclasses (after Resolve).
  bool ConformsTo(int id, int ancestor) const;

 private:
  // Where a class's direct superclass comes from, in order of precedence.
  enum class Source { kDeclared, kBuiltin, kFamily, kCategory, kService };
  struct Class {
    std::string name;
    int declared_super = -1;  // from the file; -1: none declared
    std::string category;     // its entries' "IOMatchCategory", when they agree
    bool categories_differ = false;
    int super = -1;  // the direct superclass Resolve chose; -1: a root class
    Source source = Source::kService;
    std::vector<int> chain;  // the class itself, then its superclasses
  };
  // Sets the superclass from a declaration, the table or a family, else
  // IOService.
  void PlaceByName(int id);
  // True when `category` may be the superclass of `id`: a class that a
  // declaration or the table places, whose chain reaches IOService without `id`.
  bool CategoryFits(int id, int category) const;

  std::vector<Class> classes_;
  // Class numbers by name, hashed under the process's key (names come from
  // registry files).
  std::unordered_map<std::string, int, platform_hash::KeyedTextHash, std::equal_to<>> ids_;
};

}  // namespace iokit

#endif  // IOKIT_IO_CLASS_TABLE_H_

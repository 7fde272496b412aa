// An XML document read into a small tree of elements, for messages that
// other programs send (menu descriptions). Parsed by libxml2 with nothing
// fetched from the network and no entity expanded: a reference to an
// entity of the document's own DTD stays out of the text, so a document
// cannot grow by expansion; the five predefined entities and character
// references are read as the characters they stand for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

struct XMLElement {
  std::string name;
  // The text and CDATA directly inside the element, joined in order.
  std::string text;
  // The element children, in document order.
  std::vector<XMLElement> children;

  // The first child of that name, or null.
  const XMLElement* firstChild(std::string_view childName) const;
};

class XMLDocument : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // Null when the bytes are not a well-formed document with a root element
  // (*error then says why, when given).
  static Ref<XMLDocument> parse(std::string_view bytes, std::string* error = nullptr);
  const XMLElement& rootElement() const { return root_; }

  explicit XMLDocument(XMLElement root) : root_(std::move(root)) {}

 private:
  XMLElement root_;
};

}  // namespace platform

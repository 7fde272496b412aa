#include "platform/foundation/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::string NameOf(const xmlNode* node) { return node->name ? reinterpret_cast<const char*>(node->name) : ""; }

XMLElement Read(const xmlNode* node) {
  XMLElement element;
  element.name = NameOf(node);
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      element.children.push_back(Read(c));
    } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      element.text += reinterpret_cast<const char*>(c->content);
    }
    // Entity references are left out: nothing is expanded.
  }
  return element;
}

}  // namespace

const XMLElement* XMLElement::firstChild(std::string_view childName) const {
  for (const XMLElement& c : children)
    if (c.name == childName) return &c;
  return nullptr;
}

const Class& XMLDocument::staticClass() {
  static const Class& c = ClassBuilder<XMLDocument>("XMLDocument", Object::staticClass()).build();
  return c;
}

Ref<XMLDocument> XMLDocument::parse(std::string_view bytes, std::string* error) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { xmlInitParser(); });
  const auto failed = [&](const char* why) -> Ref<XMLDocument> {
    if (error) *error = why;
    return nullptr;
  };
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return failed("the document is too large");
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) return failed("out of memory");
  // NONET: nothing is fetched. No NOENT, DTDLOAD or DTDVALID: entities
  // stay references and no external DTD is read. NOERROR and NOWARNING
  // keep libxml2 off standard error.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt.get());
    return failed(e && e->message ? e->message : "not well-formed");
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return failed("the document has no element");
  return makeRef<XMLDocument>(Read(root));
}

}  // namespace platform

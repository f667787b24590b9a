// The catalogue document (root "content") read into its records.
#include "ByteBuffer.h"
#include "HeapFrees.h"
#include "CatalogueReader.h"
#include "LocaleCatalog.h"
#include "SupportExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One LocaleCatalog lives for the whole suite because language codes in transl elements are looked
// up through it. Without one, the read throws LocaleException, as CatalogueWithoutLocales checks.
class Catalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { m_locales = new LocaleCatalog; }
  static void TearDownTestSuite() {
    delete m_locales;
    m_locales = nullptr;
  }

  // As the plug-in reads a catalogue: from a buffer, the download's or the file's.
  static ServiceContent2Ptr Read(const std::string& xml) {
    // The XML is first copied into a ByteBuffer, so the parser reads a buffer of its own, not the
    // test's string.
    const ByteBuffer bytes(MemoryView(xml.data(), static_cast<std::int32_t>(xml.size())));
    return ParseCatalogue(MemoryView(bytes));
  }

  // The what() of whatever Read throws, "" when it throws nothing.
  static std::string FailureOf(const std::string& xml) {
    try {
      Read(xml);
    } catch (const std::exception& e) {
      // The failure tests compare this text against the expected failure kind.
      return e.what();
    }
    return std::string();
  }

 private:
  static LocaleCatalog* m_locales;
};

LocaleCatalog* Catalogue::m_locales = nullptr;

// A product that gives every required property as a child element, with an empty descs.
const char* const kProduct =
    "<prod><label>VOICE_A</label><version>1.0.0.0</version><file>https://x.test/a.exe</file><os>7</os><descs/></prod>";

// A document with one group holding the given products.
std::string Document(const std::string& products, const std::string& groupDescs = "<descs/>") {
  // The product tests pass their own groupDescs to check the group's texts; otherwise the group
  // gets an empty descs.
  return "<content protocol=\"1\"><prodgroup id=\"1\"><label>G</label>" + groupDescs + "<products>" + products +
         "</products></prodgroup></content>";
}

std::wstring Text(const LocalizedText& texts, const wchar_t* name, LANGID lang) {
  std::wstring text;
  // A missing entry shows as "(none)", which keeps it apart from a present but empty text.
  if (!texts.GetText(name, lang, text)) return L"(none)";
  return text;
}

}  // namespace

TEST_F(Catalogue, MinimalDocument) {
  ServiceContent2Ptr content = Read(Document(kProduct));
  ASSERT_TRUE(content);
  ASSERT_EQ(1u, content->groups.size());
  ASSERT_EQ(1u, content->products.size());
  const ServiceContentProductGroup2& group = *content->groups[0];
  EXPECT_EQ(L"G", group.label);
  ASSERT_EQ(1u, group.products.size());
  // Compares pointers, so the flat product list and the group must hold the same record.
  EXPECT_EQ(content->products[0], group.products[0]) << "the same record in both lists";

  const ServiceContentProduct2& p = *content->products[0];
  EXPECT_EQ(L"VOICE_A", p.label);
  EXPECT_EQ(L"1.0.0.0", p.version.ToString());
  EXPECT_EQ(L"https://x.test/a.exe", p.file);
  EXPECT_EQ(L"7", p.os);
  // These are the defaults when new, sg, type and idsapi are absent: not new, sg 10, and empty
  // type and idsapi.
  EXPECT_FALSE(p.isNew);
  EXPECT_EQ(10, p.sg);
  EXPECT_EQ(L"", p.type);
  EXPECT_EQ(L"", p.idsapi);
  EXPECT_TRUE(p.translations.Ids().empty());
}

TEST_F(Catalogue, GroupsAndProductsInDocumentOrder) {
  const std::string xml =
      "<content protocol=\"1\">"
      "<prodgroup><label>first</label><descs/><products>"
      "<prod label=\"p1\" version=\"1\" file=\"f\" os=\"o\"><descs/></prod>"
      "<prod label=\"p2\" version=\"2\" file=\"f\" os=\"o\"><descs/></prod></products></prodgroup>"
      "<other/>"
      "<prodgroup><label>empty</label><descs/><products/></prodgroup>"
      "<prodgroup label=\"third\"><products><prod label=\"p3\" version=\"3\" file=\"f\" os=\"o\"><descs/></prod>"
      "</products><descs/></prodgroup>"
      "</content>";
  // Properties may be attributes or child elements, an unknown element between groups is skipped,
  // and descs may follow products.
  ServiceContent2Ptr content = Read(xml);
  ASSERT_TRUE(content);
  ASSERT_EQ(3u, content->groups.size());
  EXPECT_EQ(L"first", content->groups[0]->label);
  EXPECT_EQ(2u, content->groups[0]->products.size());
  EXPECT_EQ(L"empty", content->groups[1]->label);
  EXPECT_TRUE(content->groups[1]->products.empty()) << "a group with an empty products element is kept";
  EXPECT_EQ(L"third", content->groups[2]->label);
  ASSERT_EQ(3u, content->products.size());
  EXPECT_EQ(L"p1", content->products[0]->label);
  EXPECT_EQ(L"p2", content->products[1]->label);
  EXPECT_EQ(L"p3", content->products[2]->label);
  // A one-part version "3" is widened to four parts.
  EXPECT_EQ(L"3.0.0.0", content->products[2]->version.ToString());

  // A content element with no groups reads as an empty catalogue, not as a failure.
  ServiceContent2Ptr empty = Read("<content protocol=\"1\"/>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->groups.empty());
  EXPECT_TRUE(empty->products.empty());
}

TEST_F(Catalogue, ProductFieldsAndDefaults) {
  struct Case {
    const char* extra;  // properties added to a product with label, version, file and os
    const char* version;
    bool isNew;
    int sg;
  };
  // Worked values: new "2" and "-1" give true and "yes" gives false. sg "x" gives 0, "-4" stays
  // -4, and an absent sg gives 10. id, type and idsapi change neither field.
  const Case cases[] = {
      {"", "1.0.0.0", false, 10},
      {"<new>2</new><sg>3</sg>", "1.0.0.0", true, 3},
      {"<new>yes</new>", "1.0.0.0", false, 10},
      {"<new>-1</new><sg>x</sg>", "1.0.0.0", true, 0},
      {"<sg>-4</sg>", "1.0.0.0", false, -4},
      {"<id>17</id><type>voice</type><idsapi>{X}</idsapi>", "1.0.0.0", false, 10},
  };
  for (const Case& c : cases) {
    const std::string product = std::string("<prod><label>L</label><version>") + c.version +
                                "</version><file>F</file><os>O</os>" + c.extra + "<descs/></prod>";
    ServiceContent2Ptr content = Read(Document(product));
    ASSERT_TRUE(content) << c.extra;
    ASSERT_EQ(1u, content->products.size());
    const ServiceContentProduct2& p = *content->products[0];
    EXPECT_EQ(c.isNew, p.isNew) << c.extra;
    EXPECT_EQ(c.sg, p.sg) << c.extra;
  }
  ServiceContent2Ptr typed = Read(
      Document("<prod label=\"L\" version=\"2.1\" file=\"F\" os=\"O\" type=\"voice\" idsapi=\"{X}\"><descs/></prod>"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(L"2.1.0.0", typed->products[0]->version.ToString());
  EXPECT_EQ(L"voice", typed->products[0]->type);
  EXPECT_EQ(L"{X}", typed->products[0]->idsapi);
}

TEST_F(Catalogue, Translations) {
  // Each child of descs that holds transl elements becomes a named text, and each transl becomes
  // one language version keyed by its LANGID.
  const std::string descs =
      "<descs>"
      "<name><transl lang=\"en-US\">English</transl><transl lang=\"en\">Ignored</transl>"
      "<transl lang=\"pl\">Polski</transl><transl lang=\"de-DE\"/></name>"
      "<description><transl lang=\"pl-PL\">Opis &#x141;&#243;d&#378;</transl></description>"
      "<extra><transl lang=\"fr\">Autre</transl></extra>"
      "<plain>not a text</plain>"
      "</descs>";
  ServiceContent2Ptr content = Read(Document(kProduct, descs));
  ASSERT_TRUE(content);
  const LocalizedText& t = content->groups[0]->translations;
  EXPECT_EQ(L"English", Text(t, L"name", 1033)) << "en-US and en are both 1033; the first stays";
  EXPECT_EQ(L"Polski", Text(t, L"name", 1045));
  EXPECT_EQ(L"", Text(t, L"name", 1031)) << "a transl without text gives an empty text";
  // Character references are decoded, so the pl-PL text holds three non-ASCII letters.
  EXPECT_EQ(L"Opis \u0141\u00F3d\u017A", Text(t, L"description", 1045));
  EXPECT_EQ(L"Autre", Text(t, L"extra", 1036)) << "other names are stored too";
  EXPECT_EQ(L"(none)", Text(t, L"plain", 1033)) << "a plain text child is a property of descs";
  // FindId still finds "name" and gives -1, since none of its transl elements carried an id.
  std::int32_t id = 0;
  EXPECT_TRUE(t.FindId(L"name", id));
  EXPECT_EQ(-1, id);
}

TEST_F(Catalogue, EveryFailureEndsTheRead) {
  struct Case {
    std::string xml;
    const char* failure;
  };
  const std::string badLang = "<descs><name><transl lang=\"xx-YY\">x</transl></name></descs>";
  // Each case removes or breaks one piece. For a group: protocol, label, descs or products. For a
  // product: version, label, file, os or descs. Otherwise it breaks the version text, a language
  // code, the root's name or the text's encoding.
  const Case cases[] = {
      {"<content><prodgroup/></content>", "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {"<content protocol=\"1\"><prodgroup><descs/><products/></prodgroup></content>",
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {"<content protocol=\"1\"><prodgroup label=\"g\"><products/></prodgroup></content>",
       "Exception.Runtime.Xml.Object.ChildEnterFailure"},
      {"<content protocol=\"1\"><prodgroup label=\"g\"><descs/></prodgroup></content>",
       "Exception.Runtime.Xml.Object.ChildEnterFailure"},
      {Document("<prod label=\"L\" file=\"F\" os=\"O\"><descs/></prod>"),
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      // After a product read in full, whose part of the tree is gone by then.
      {Document(std::string(kProduct) + "<prod label=\"L\" file=\"F\" os=\"O\"><descs/></prod>"),
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {Document("<prod version=\"1\" file=\"F\" os=\"O\"><descs/></prod>"),
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {Document("<prod label=\"L\" version=\"1\" os=\"O\"><descs/></prod>"),
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {Document("<prod label=\"L\" version=\"1\" file=\"F\"><descs/></prod>"),
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {Document("<prod label=\"L\" version=\"1\" file=\"F\" os=\"O\"/>"),
       "Exception.Runtime.Xml.Object.ChildEnterFailure"},
      {Document("<prod label=\"L\" version=\"1.2.3.4.5\" file=\"F\" os=\"O\"><descs/></prod>"), "FormatException"},
      {Document("<prod label=\"L\" version=\"1.-2\" file=\"F\" os=\"O\"><descs/></prod>"), "FormatException"},
      {Document("<prod label=\"L\" version=\"\" file=\"F\" os=\"O\"><descs/></prod>"), "FormatException"},
      {Document(kProduct, badLang), "LocaleException"},
      {Document(kProduct, "<descs><name><transl id=\"1\">x</transl></name></descs>"),
       "Exception.Runtime.Xml.Object.PropertyNotFound"},
      {"<catalogue protocol=\"1\"/>", "XML object reader not found."},
      {"<content protocol=\"1\"><a>\xFF</a></content>", "Invalid characters detected."},
  };
  // The what() texts are compared exactly, so a case that throws nothing shows up as "".
  for (const Case& c : cases) EXPECT_EQ(c.failure, FailureOf(c.xml)) << c.xml;

  // Text that cannot be parsed gives a null result instead of an exception.
  EXPECT_FALSE(Read("<content protocol=\"1\">")) << "unparsable text is no document";
  // A transl without attributes is a plain text of its parent, not a language version.
  ServiceContent2Ptr plain = Read(Document(kProduct, "<descs><name><transl>x</transl></name></descs>"));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->groups[0]->translations.Languages().empty());
  EXPECT_FALSE(Read("")) << "empty text is no document";
}

TEST_F(Catalogue, RegisteredUnderContent) {
  // The reader for the root "content" is looked up by name in the registry that the generic
  // dispatch uses.
  const XmlObjectReaderRegistry& registry = GetXmlObjectReaderRegistry();
  auto it = registry.find(L"content");
  ASSERT_NE(registry.end(), it);
  EXPECT_EQ(&ReadCatalogueContent, it->second);
  // Registering while the reader is already present still answers true.
  EXPECT_TRUE(RegisterContentReader());

  const std::string xml = Document(kProduct);
  XmlNodePtr root = ParseXml(MemoryView(xml.data(), static_cast<std::int32_t>(xml.size())));
  ASSERT_TRUE(root);
  // The generic ReadXmlObject path gives the same record type as ParseCatalogue.
  ServiceContent2Ptr content = boost::static_pointer_cast<ServiceContent2>(ReadXmlObject(root, nullptr));
  ASSERT_TRUE(content);
  EXPECT_EQ(1u, content->products.size());
}

TEST(CatalogueWithoutLocales, LanguageLookupNeedsTheCatalog) {
  // Outside the fixture no LocaleCatalog exists, so the code "en" cannot be resolved.
  ASSERT_EQ(nullptr, LocaleCatalog::Instance());
  const std::string xml = Document(kProduct, "<descs><name><transl lang=\"en\">x</transl></name></descs>");
  EXPECT_THROW(ParseCatalogue(MemoryView(xml.data(), static_cast<std::int32_t>(xml.size()))), LocaleException);
}

// A large catalogue is read into its records without giving blocks of its tree back to the heap
// while the records are being built: some heaps (Wine's) search longer for every later block
// after many scattered frees, so that a read that frees as it goes grows faster than its size.
// The tree goes back when its holder drops it, all at once.
TEST_F(Catalogue, LargeCatalogueFreesNothingWhileItsRecordsAreBuilt) {
  // Two sizes ten times apart; at 100 products a group they make 50 and 500 groups.
  for (const int products : {5000, 50000}) {
    std::string xml = "<content protocol=\"1.0\">\n";
    for (int first = 0; first < products; first += 100) {
      const std::string g = std::to_string(first / 100);
      xml += "<prodgroup id=\"" + g + "\"><label>GROUP_" + g + "</label><descs><name><transl lang=\"en-US\">Voices " +
             g + "</transl></name></descs><products>\n";
      for (int i = first; i < first + 100; ++i) {
        const std::string id = std::to_string(i);
        xml += "<prod><label>VOICE_" + id + "</label><version>1." + std::to_string(i % 50) +
               ".0.0</version><file>https://gw.test/d?p=" + id + "</file><os>7</os><sg>" + std::to_string(i % 30) +
               "</sg><descs><name><transl lang=\"en-US\">Voice number " + id + "</transl><transl lang=\"pl-PL\">G" +
               "\xC5\x82os " + id + "</transl></name><description><transl lang=\"en-US\">Reads texts aloud, " + id +
               "</transl></description></descs></prod>\n";
      }
      xml += "</products></prodgroup>\n";
    }
    xml += "</content>\n";
    // The document must stay under the reader's size limit; otherwise the test would measure a
    // refused read.
    ASSERT_LT(xml.size(), static_cast<std::size_t>(kMaxXmlDocumentBytes));

    // root keeps the whole tree until the end of the iteration, so the tree is given back only
    // after the count has been taken.
    XmlNodePtr root = ParseXml(MemoryView(xml.data(), static_cast<std::int32_t>(xml.size())));
    ASSERT_TRUE(root);
    ServiceContent2Ptr content;
    unsigned long long frees = 0;
    {
      // The reader is built on root with Values::Take and is then dispatched directly, bypassing
      // ParseCatalogue, so that only the record building runs while frees are counted.
      XmlObjectReader reader(root, XmlObjectReader::Values::Take);
      // Counts heap frees from here on. Frees() is read inside the block, before the counter and
      // then the reader go away.
      HeapFreeCount count;
      content = boost::static_pointer_cast<ServiceContent2>(DispatchXmlObjectReader(reader, nullptr));
      frees = count.Frees();
    }
    ASSERT_TRUE(content);
    ASSERT_EQ(static_cast<std::size_t>(products), content->products.size());
    // The last product's label and English name show that every group was read through to the end.
    const ServiceContentProduct2& last = *content->products.back();
    EXPECT_EQ(L"VOICE_" + std::to_wstring(products - 1), last.label);
    EXPECT_EQ(L"Voice number " + std::to_wstring(products - 1), Text(last.translations, L"name", 1033));
    // What the read itself drops (a version's text once parsed, say) is a block or two a product.
    EXPECT_LE(frees, 2ull * products) << frees << " blocks freed while " << products << " products were read";
  }
}

// Named texts per language: each text name gets a negative id, each language a table id -> text.
// Copies share their language tables.
#pragma once

#include "SmallMap.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

#include <windows.h>

class LocalizedText {
 public:
  // A catalogue's record has a few names (a name and a description) in a few languages, and a
  // catalogue thousands of records: these few live in the text itself and in one block per
  // language, not in a block per entry.
  using TextTable = SmallMap<std::int32_t, std::wstring, 2>;
  using NameIds = SmallMap<std::wstring, std::int32_t, 4>;
  using LanguageTables = SmallMap<LANGID, boost::shared_ptr<TextTable>, 8>;

  // The id of a known name; a new name gets the next id (-1, then -2, ...).
  std::int32_t InternName(const std::wstring& name);
  bool FindId(const std::wstring& name, std::int32_t& id) const;

  // False, keeping the old text, when the name already has a text in that language.
  bool AddText(const std::wstring& name, LANGID language, const std::wstring& text);
  // The same, taking the text over (it is left as it was when the name has a text already).
  bool AddText(const std::wstring& name, LANGID language, std::wstring&& text);

  bool GetText(std::int32_t id, LANGID language, std::wstring& text) const;
  bool GetText(const std::wstring& name, LANGID language, std::wstring& text) const;

  const NameIds& Ids() const { return m_ids; }
  const LanguageTables& Languages() const { return m_languages; }

 private:
  // Tables are made a few at a time, in one block that the copies holding any of them share;
  // each table is still a language's own (a slot is never given twice).
  struct TableBlock {
    static const std::size_t kTables = 4;
    TextTable tables[kTables];
    std::size_t used = 0;
  };
  boost::shared_ptr<TextTable> NewTable();

  std::int32_t m_nextId = -1;
  NameIds m_ids;
  LanguageTables m_languages;
  boost::shared_ptr<TableBlock> m_tables;  // where this text's next table comes from
};

/*
 * Maps each text name to a negative id, and keeps for each language a small table from id to text.
 * AddText interns the name first, then finds or makes the language's table through NewTable, which
 * hands out the slots of a shared four-table block in turn. GetText by name goes through FindId
 * and then the id look-up, so an unknown name or language gives false and adds nothing.
 */
#include "LocalizedText.h"

#include <boost/make_shared.hpp>

std::int32_t LocalizedText::InternName(const std::wstring& name) {
  const std::pair<std::int32_t*, bool> entry = m_ids.TryEmplace(name, m_nextId);
  // Only a new name moves the counter, so a repeated name returns the id it got first.
  if (entry.second) --m_nextId;
  return *entry.first;
}

bool LocalizedText::FindId(const std::wstring& name, std::int32_t& id) const {
  const std::int32_t* found = m_ids.Find(name);
  if (found == nullptr) return false;
  id = *found;
  return true;
}

bool LocalizedText::AddText(const std::wstring& name, LANGID language, const std::wstring& text) {
  return AddText(name, language, std::wstring(text));
}

bool LocalizedText::AddText(const std::wstring& name, LANGID language, std::wstring&& text) {
  const std::int32_t id = InternName(name);
  // A language seen for the first time is entered with a null pointer and then given a fresh
  // table; later texts in it find that table.
  boost::shared_ptr<TextTable>& table = *m_languages.TryEmplace(language, boost::shared_ptr<TextTable>()).first;
  if (!table) table = NewTable();
  return table->TryEmplace(id, std::move(text)).second;
}

boost::shared_ptr<LocalizedText::TextTable> LocalizedText::NewTable() {
  if (!m_tables || m_tables->used == TableBlock::kTables) m_tables = boost::make_shared<TableBlock>();
  // Shares the block's ownership: the block goes with the last table of it held anywhere.
  return boost::shared_ptr<TextTable>(m_tables, &m_tables->tables[m_tables->used++]);
}

bool LocalizedText::GetText(std::int32_t id, LANGID language, std::wstring& text) const {
  const boost::shared_ptr<TextTable>* table = m_languages.Find(language);
  if (table == nullptr || !*table) return false;
  const std::wstring* found = (*table)->Find(id);
  if (found == nullptr) return false;
  text = *found;
  return true;
}

bool LocalizedText::GetText(const std::wstring& name, LANGID language, std::wstring& text) const {
  std::int32_t id = 0;
  return FindId(name, id) && GetText(id, language, text);
}

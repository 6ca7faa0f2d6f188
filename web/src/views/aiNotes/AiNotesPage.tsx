export function AiNotesPage() {
  return null;
}

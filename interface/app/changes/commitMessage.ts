// The commit box's text: the message a summary and description make, the co-authors a field
// of lines gives, and the way back from a message to the two fields (after a failed commit or
// when amend reads the last message).

export interface CommitFields {
  summary: string
  description: string
  coAuthors: string
}

/** The summary, trimmed, and when there is a description, a blank line and the description. */
export function commitMessage(summary: string, description: string): string {
  const head = summary.trim()
  const body = description.trim()
  return body ? `${head}\n\n${body}` : head
}

/** One co-author per non-blank line, trimmed. */
export function coAuthorLines(text: string): string[] {
  return text.split(/\r?\n/u).map((line) => line.trim()).filter((line) => line !== '')
}

/** A message's first paragraph and the rest (paragraphs joined by a blank line). */
export function splitCommitMessage(message: string): { summary: string; description: string } {
  const paragraphs = message.replace(/\r\n/gu, '\n').split(/\n\s*\n/u).map((p) => p.trim()).filter((p) => p !== '')
  return { summary: paragraphs[0] ?? '', description: paragraphs.slice(1).join('\n\n') }
}

const TRAILER = /^co-authored-by:\s*(.+)$/iu

/**
 * The fields for amending a message: its summary and description, and the co-authors of its
 * closing trailer paragraph, which go back into the co-author field. Left in the description,
 * they would sit before the trailers the amend writes, where git no longer reads them as such.
 */
export function amendFields(message: string): CommitFields {
  const { summary, description } = splitCommitMessage(message)
  const paragraphs = description === '' ? [] : description.split('\n\n')
  const last = paragraphs.at(-1)?.split('\n') ?? []
  if (last.length === 0 || !last.every((line) => TRAILER.test(line))) return { summary, description, coAuthors: '' }
  return {
    summary,
    description: paragraphs.slice(0, -1).join('\n\n'),
    coAuthors: last.map((line) => line.match(TRAILER)![1].trim()).join('\n'),
  }
}

/** The fields a failed commit puts back: its message split again, and the co-authors it sent. */
export function fieldsAfterFailure(message: string, coAuthors: readonly string[]): CommitFields {
  return { ...splitCommitMessage(message), coAuthors: coAuthors.join('\n') }
}

// A list of file statuses the backend wrote as columns (four letters per status, each path as
// what it shares with the path before it and the rest: src/changes/status_columns.hpp), turned
// into the packed list the page reads. Twenty thousand statuses as JSON objects took the
// answer worker longer to receive and parse than git took to list them.
import type { PackedStatuses } from './packedAnswer'
import { changeKinds, conflictKinds, NONE, summarize } from './statusKinds'

export interface StatusColumns {
  __columns: 'statuses'
  count: number
  kinds: string
  shared: number[]
  lengths: number[]
  paths: string
  originalLengths: number[]
  originals: string
  held?: number
}

// git's status letters, each the index of its change kind
const changeOfLetter = new Map<string, number>(
  (['.', 'M', 'A', 'D', 'R', 'C', 'T', 'U', '?', '!'] as const).map((letter, i) => [letter, i]))
if (changeOfLetter.size !== changeKinds.length) throw new Error('a status letter for every change kind')

export function isStatusColumns(value: unknown): value is StatusColumns {
  return typeof value === 'object' && value !== null && (value as { __columns?: unknown }).__columns === 'statuses'
}

function changeOf(letter: string): number {
  const kind = changeOfLetter.get(letter)
  if (kind === undefined) throw new Error(`unknown status letter ${JSON.stringify(letter)}`)
  return kind
}

// '.' for none, else '1' for the first conflict kind, '2' for the second...
function conflictOf(letter: string): number {
  if (letter === '.') return NONE
  const kind = letter.charCodeAt(0) - 49
  if (!(kind >= 0 && kind < conflictKinds.length)) throw new Error(`unknown conflict letter ${JSON.stringify(letter)}`)
  return kind
}

/** The packed list the columns stand for, and the buffers to move with it. */
export function packStatusColumns(c: StatusColumns): { packed: PackedStatuses; transfer: ArrayBuffer[] } {
  const { count, kinds: letters, shared, lengths, paths, originals } = c
  if (letters.length !== count * 4 || shared.length !== count || lengths.length !== count) throw new Error('statuses whose columns disagree')
  let size = originals.length
  for (let i = 0; i < count; i++) size += shared[i] + lengths[i]
  const text = new Uint16Array(size)
  const at = new Int32Array(count * 4)
  const kinds = new Uint8Array(count * 3)
  let write = 0
  let read = 0
  let before = 0
  for (let i = 0; i < count; i++) {
    const same = shared[i]
    const rest = lengths[i]
    text.copyWithin(write, before, before + same)
    for (let k = 0, to = write + same; k < rest; k++) text[to + k] = paths.charCodeAt(read + k)
    at[4 * i] = write
    at[4 * i + 1] = same + rest
    at[4 * i + 2] = -1
    before = write
    write += same + rest
    read += rest
    kinds[3 * i] = changeOf(letters[4 * i])
    kinds[3 * i + 1] = changeOf(letters[4 * i + 1])
    kinds[3 * i + 2] = conflictOf(letters[4 * i + 2])
  }
  let original = 0
  let from = 0
  for (let i = 0; i < count; i++) {
    if (letters[4 * i + 3] !== 'o') continue
    const length = c.originalLengths[original++]
    at[4 * i + 2] = write
    at[4 * i + 3] = length
    for (let k = 0; k < length; k++) text[write + k] = originals.charCodeAt(from + k)
    write += length
    from += length
  }
  const summary = summarize(kinds, count)
  const packed: PackedStatuses = { __packed: 'statuses', count, text, at, kinds, summary }
  if (typeof c.held === 'number') packed.held = c.held
  return { packed, transfer: [text.buffer, at.buffer, kinds.buffer, summary.conflicts.buffer] }
}

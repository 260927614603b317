// The answer worker's side of file diffs answered as splices: the packed rows of the last
// answers passed on, by file diff, and the token that names them to the backend. A call for
// the same diff names them, and its answer is spliced into them.
import type { PackedRows } from './packedAnswer'
import { packColumns, type RowColumns } from './packedColumns'
import { keptCopy, readyMemory, splicedPacked, touchInTasks, type HeldColumns, type Memory } from './splicedColumns'

interface Kept {
  token: string
  rows: PackedRows
  /** Calls under way that splice into these rows: their memory is not reused meanwhile. */
  readers: number
}

// two: the pane's diff and the one read beside it after a line command (the file's other side)
const KEPT = 2
const kept = new Map<string, Kept>()
// the last number given to a side's content
let contents = 0

/** The request body naming the rows kept for `hold`, and those rows (what the answer splices). */
export function askSince(hold: string | undefined, body: string): { body: string; since: Kept | null } {
  const since = hold === undefined ? undefined : kept.get(hold)
  if (!since) return { body, since: null }
  since.readers++
  const request = JSON.parse(body) as { args: Record<string, unknown> }
  request.args.__since = since.token
  return { body: JSON.stringify(request), since }
}

/** The packed rows of an answer, its splice applied to `since`; a copy is kept for `hold` when they carry a token. */
export function keptPacked(hold: string | undefined, since: Kept | null, answer: HeldColumns): { packed: PackedRows; transfer: ArrayBuffer[] } {
  const { token, splice, ...columns } = answer
  if (splice && !since) throw new Error('a splice of rows not kept')
  let out: { packed: PackedRows; transfer: ArrayBuffer[]; kept?: Record<'left' | 'right', boolean> }
  try {
    out = splice && since ? splicedPacked(since.rows, columns, splice, take(hold)) : packColumns(columns)
  } finally {
    if (since) since.readers--
  }
  if (hold === undefined) return out
  // each side's content numbered for the page, which then knows a side it already holds
  for (const side of ['left', 'right'] as const) {
    const before = since?.rows.columns[side].content
    out.packed.columns[side].content = out.kept?.[side] && before !== undefined ? before : ++contents
  }
  // rows replaced that no other call is splicing into lend their memory to the copy
  const replaced = kept.get(hold)
  const previous = since && since.readers === 0 ? since : replaced && replaced.readers === 0 ? replaced : null
  kept.delete(hold)
  if (token) kept.set(hold, { token, rows: keptCopy(out.packed, previous?.rows), readers: 0 })
  // the first kept goes first
  for (const key of kept.keys()) if (kept.size > KEPT) kept.delete(key)
  if (token) prepare(hold, out.packed)
  return out
}

// Per file diff, memory for its next answer's text, made ready once this answer is on its way.
const ready = new Map<string, Memory>()

function take(hold: string | undefined): Memory {
  const memory = hold === undefined ? undefined : ready.get(hold)
  if (hold !== undefined) ready.delete(hold)
  return memory ?? {}
}

function prepare(hold: string, rows: PackedRows): void {
  // the lengths now: the arrays are moved to the page with the answer
  const { left, right } = rows.columns
  const sizes = { text: (rows.text as Uint16Array).length, left: left.to - left.from, right: right.to - right.from }
  // Made in a task of its own, once the answer has been posted: the desktop window's worker
  // took up to most of a second on a busy machine to make the tens of megabytes a long file
  // needs, and the answer waited for it. A call that comes first makes its own.
  setTimeout(() => {
    if (!kept.has(hold)) return
    const memory = { text: readyMemory(sizes.text), left: readyMemory(sizes.left), right: readyMemory(sizes.right) }
    ready.set(hold, memory)
    for (const key of ready.keys()) if (!kept.has(key)) ready.delete(key)
    touchInTasks([memory.text, memory.left, memory.right])
  }, 0)
}

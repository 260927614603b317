// A long list of records that all have the same keys (the Branches tab's ten thousand
// branches, the tags dialog's ten thousand tags) crosses from the answer worker as columns: one
// typed array per key, moved without a copy, and one text for every string. Received as
// objects, such a list cost the page's main thread longer than parsing its JSON there; read
// from columns, a record is made only when the page reads it, and is a plain object equal to
// the one the JSON held.
import { joinCodes, PackedText } from './packedText'

type Column =
  | { kind: 'boolean'; values: Uint8Array }
  // numbers as they were; NaN stands for null, which JSON never carries as a number
  | { kind: 'number'; values: Float64Array }
  // start and length in the text per record; -1: null
  | { kind: 'text'; at: Int32Array }
  | { kind: 'record'; records: PackedRecordColumns }
  // anything else (a tagged union, a list, a mix of kinds): its JSON in the text, read when asked
  | { kind: 'json'; at: Int32Array }

interface PackedRecordColumns {
  keys: string[]
  columns: Column[]
}

export interface PackedRecords extends PackedRecordColumns {
  __packed: 'records'
  count: number
  /**
   * Every string and JSON text of the list (code units; a PackedText once received), or the
   * text of a list the backend wrote as columns, as it came.
   */
  text: Uint16Array | PackedText | string
}

// Shorter lists are cheap enough to receive as they are.
export const FEWEST_PACKED_RECORDS = 256

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Whether every item is an object with the same keys in the same order. */
function sameKeys(items: readonly unknown[]): string[] | null {
  const first = items[0]
  if (!isPlainObject(first)) return null
  const keys = Object.keys(first)
  for (const item of items) {
    if (!isPlainObject(item)) return null
    const own = Object.keys(item)
    if (own.length !== keys.length || own.some((k, i) => k !== keys[i])) return null
  }
  return keys
}

class TextPool {
  parts: string[] = []
  length = 0
  add(text: string, at: Int32Array, i: number): void {
    at[2 * i] = this.length
    at[2 * i + 1] = text.length
    this.parts.push(text)
    this.length += text.length
  }
}

function columnOf(values: readonly unknown[], pool: TextPool, transfer: ArrayBuffer[]): Column {
  const n = values.length
  if (values.every((v) => typeof v === 'boolean')) {
    const out = new Uint8Array(n)
    values.forEach((v, i) => { out[i] = v ? 1 : 0 })
    transfer.push(out.buffer)
    return { kind: 'boolean', values: out }
  }
  if (values.every((v) => v === null || typeof v === 'number')) {
    const out = new Float64Array(n)
    values.forEach((v, i) => { out[i] = v === null ? NaN : (v as number) })
    transfer.push(out.buffer)
    return { kind: 'number', values: out }
  }
  const at = new Int32Array(2 * n).fill(-1)
  transfer.push(at.buffer)
  if (values.every((v) => v === null || typeof v === 'string')) {
    values.forEach((v, i) => { if (v !== null) pool.add(v as string, at, i) })
    return { kind: 'text', at }
  }
  const keys = values.every(isPlainObject) ? sameKeys(values) : null
  if (keys) return { kind: 'record', records: columnsOf(values as Record<string, unknown>[], keys, pool, transfer) }
  values.forEach((v, i) => { if (v !== null) pool.add(JSON.stringify(v), at, i) })
  return { kind: 'json', at }
}

function columnsOf(items: readonly Record<string, unknown>[], keys: string[], pool: TextPool, transfer: ArrayBuffer[]): PackedRecordColumns {
  return { keys, columns: keys.map((key) => columnOf(items.map((item) => item[key]), pool, transfer)) }
}

/**
 * A long list of records with the same keys packed as columns, with the buffers to move;
 * null for anything else (a short list, records of different shapes).
 */
export function packRecords(value: unknown): { packed: PackedRecords; transfer: ArrayBuffer[] } | null {
  if (!Array.isArray(value) || value.length < FEWEST_PACKED_RECORDS) return null
  const keys = sameKeys(value)
  if (!keys) return null
  const pool = new TextPool()
  const transfer: ArrayBuffer[] = []
  const { columns } = columnsOf(value as Record<string, unknown>[], keys, pool, transfer)
  const text = joinCodes(pool.parts, pool.length)
  transfer.push(text.buffer)
  return { packed: { __packed: 'records', count: value.length, keys, columns, text }, transfer }
}

/**
 * A list the backend wrote as columns itself (src/commands/record_columns.hpp): every text in
 * one string with each one's length in code units, the booleans one letter each. Parsing ten
 * thousand tags as objects and packing them again took the worker longer than the host's
 * whole answer.
 */
export interface RecordColumns {
  __columns: 'records'
  count: number
  keys: string[]
  /** A letter per key: 't' a text, 'b' a boolean. */
  kinds: string
  /** Each record's texts in the keys' order, record after record. */
  text: string
  lengths: number[]
  /** Each record's booleans in the keys' order, '1' or '0'. */
  flags: string
}

export function isRecordColumns(value: unknown): value is RecordColumns {
  return isPlainObject(value) && value.__columns === 'records'
}

/**
 * The packed list the columns stand for, and the buffers to move with it. Its text stays the
 * string it came as: the desktop window's engine took the worker 2-4 ms to turn the ten thousand
 * tags' text (0.45 MB) into code units, where a string that long crosses to the page as a copy
 * in well under a millisecond; the page slices it as it would the units.
 */
export function packRecordColumns(c: RecordColumns): { packed: PackedRecords; transfer: ArrayBuffer[] } {
  const { count, keys, kinds, text, lengths, flags } = c
  const texts = [...kinds].filter((k) => k === 't').length
  const booleans = kinds.length - texts
  if (kinds.length !== keys.length || /[^tb]/.test(kinds) || lengths.length !== count * texts || flags.length !== count * booleans) {
    throw new Error('records whose columns disagree')
  }
  const textColumns: Int32Array<ArrayBuffer>[] = []
  const booleanColumns: Uint8Array<ArrayBuffer>[] = []
  const columns = [...kinds].map((kind): Column => {
    if (kind === 'b') {
      const values = new Uint8Array(count)
      booleanColumns.push(values)
      return { kind: 'boolean', values }
    }
    const at = new Int32Array(2 * count)
    textColumns.push(at)
    return { kind: 'text', at }
  })
  let at = 0
  let n = 0
  for (let i = 0; i < count; i++) {
    for (let k = 0; k < texts; k++) {
      const length = lengths[n++]
      textColumns[k][2 * i] = at
      textColumns[k][2 * i + 1] = length
      at += length
    }
    for (let k = 0; k < booleans; k++) booleanColumns[k][i] = flags.charCodeAt(i * booleans + k) === 49 ? 1 : 0
  }
  if (at !== text.length) throw new Error('records whose columns disagree')
  const transfer: ArrayBuffer[] = [...textColumns.map((c) => c.buffer), ...booleanColumns.map((c) => c.buffer)]
  return { packed: { __packed: 'records', count, keys, columns, text }, transfer }
}

export function isPackedRecords(value: unknown): value is PackedRecords {
  return isPlainObject(value) && value.__packed === 'records'
}

function read(column: Column, i: number, text: PackedText | string): unknown {
  switch (column.kind) {
    case 'boolean':
      return column.values[i] === 1
    case 'number': {
      const v = column.values[i]
      return Number.isNaN(v) ? null : v
    }
    case 'record':
      return recordAt(column.records, i, text)
    case 'text':
    case 'json': {
      const start = column.at[2 * i]
      if (start < 0) return null
      const slice = text.slice(start, start + column.at[2 * i + 1])
      return column.kind === 'text' ? slice : JSON.parse(slice)
    }
  }
}

function recordAt(p: PackedRecordColumns, i: number, text: PackedText | string): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (let k = 0; k < p.keys.length; k++) out[p.keys[k]] = read(p.columns[k], i, text)
  return out
}

/** The list's text, ready for slicing (an array received is wrapped once). */
function textOf(p: PackedRecords): PackedText | string {
  if (typeof p.text !== 'string' && !(p.text instanceof PackedText)) p.text = new PackedText(p.text)
  return p.text
}

/** The record at `i` of a received list, as the JSON held it. */
export function unpackRecord(p: PackedRecords, i: number): Record<string, unknown> {
  return recordAt(p, i, textOf(p))
}

// Runs calls whose answers can be large away from the page's main thread: the request, the
// parse of the answer and its packing into columns happen here, and the page receives lists
// it can read without building them.
import { packAnswer, packStatusList } from './packedAnswer'
import { isRowColumns } from './packedColumns'
import { packBlame } from './packedBlame'
import { isRecordColumns, packRecordColumns, packRecords } from './packedRecords'
import { askSince, keptPacked } from './heldColumns'
import { digestKept, mergeAnswer, type MergeAsk } from './heldMerge'
import { readEnvelope, responseOf } from './packedResponse'
import { isColumnsView, withOwnLines } from './mergeColumns'

// A request to make, or the body of a response the page has already received (as a stream, or
// as its bytes with the header saying how they are packed).
type Request =
  | {
      id: number
      url: string
      headers: Record<string, string>
      body: string
      stream?: undefined
      bytes?: undefined
      /** Which file diff this is, when its rows are kept for the next call of the same one. */
      hold?: string
      /** Which merge view this is, and the rows a choice changed. */
      merge?: MergeAsk
    }
  | { id: number; stream: ReadableStream<Uint8Array>; bytes?: undefined; hold?: undefined; merge?: MergeAsk }
  | { id: number; bytes: ArrayBuffer; packed: string | null; stream?: undefined; hold?: undefined; merge?: MergeAsk }

/**
 * The answer to a call the page will make, asked by the merge page's first script before its
 * modules arrive (see merge.html): announced as it is asked, then its response's bytes (`response`
 * null when its request failed). The worker reads it at once and keeps it for the first call with
 * the same command, arguments and merge view, which waits for it if it is still on its way.
 */
interface Early {
  /** The request's body. */
  early: string
  merge?: MergeAsk
  response?: { bytes: ArrayBuffer; packed: string | null } | null
}

// The moments of the worker's steps (ms on the epoch-aligned clock the page's time origin is
// on), sent with each answer: a benchmark lays them beside the page's own.
const at = () => performance.timeOrigin + performance.now()
const started = at()

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Request | Early>) => void) | null
  postMessage(message: unknown, transfer?: Transferable[]): void
}

// A long request (Stage All of twenty thousand paths) goes out to the loopback host as a blob:
// handed to fetch as a string, its bytes took Chromium tens of milliseconds to start sending.
// The desktop window's scheme is handed the text itself, which its handler reads as the body.
const LONG_BODY = 64 * 1024
const bodyOf = (url: string, body: string) => (body.length > LONG_BODY && url.startsWith('http') ? new Blob([body]) : body)

// An answer the page will take: a message to post, with its buffers.
interface Answer {
  message: Record<string, unknown>
  transfer: ArrayBuffer[]
}

// Early answers by the call they answer (see `keyOf`), each until it is taken or too old to be,
// and what settles each one still on its way (taken or not).
const early = new Map<string, Promise<Answer | null>>()
const settling = new Map<string, (answer: Promise<Answer | null>) => void>()
const EARLY_KEPT_MS = 10_000

/**
 * What an early answer and the call that takes it share: the command and its arguments of the
 * request's body (not the page's id, which the first script cannot know), and the merge view the
 * worker keeps it under.
 */
function keyOf(body: string, merge: MergeAsk | undefined): string | null {
  try {
    const { cmd, args } = JSON.parse(body) as { cmd?: unknown; args?: unknown }
    return typeof cmd === 'string' ? JSON.stringify([cmd, args ?? {}, merge?.hold ?? null]) : null
  } catch {
    return null
  }
}

scope.onmessage = async ({ data }) => {
  if ('early' in data) {
    const { early: body, merge, response } = data as Early
    const key = keyOf(body, merge)
    if (key === null) return
    if (response === undefined) {
      const answer = new Promise<Answer | null>((resolve) => settling.set(key, resolve))
      early.set(key, answer)
      setTimeout(() => { if (early.get(key) === answer) early.delete(key) }, EARLY_KEPT_MS)
      return
    }
    const steps: Record<string, number> = { started, asked: at() }
    settling.get(key)?.(response ? answerOf({ id: 0, ...response, merge }, steps).then((a) => (a.message.envelope ? a : null)) : Promise.resolve(null))
    settling.delete(key)
    return
  }
  const { id } = data
  const key = !data.stream && !data.bytes && early.size > 0 && !data.merge?.rows ? keyOf(data.body, data.merge) : null
  const taken = key === null ? undefined : early.get(key)
  if (taken) early.delete(key!)
  const answer = (taken && (await taken)) || (await answerOf(data, { started, asked: at() }))
  scope.postMessage({ ...answer.message, id }, answer.transfer)
  // what a choice's answer is checked against, made once the view is on its way
  setTimeout(digestKept)
}

async function answerOf(data: Request, steps: Record<string, number>): Promise<Answer> {
  const { id } = data
  try {
    const held = data.stream || data.bytes ? { body: '', since: null } : askSince(data.hold, data.body)
    const response = data.stream
      ? new Response(data.stream)
      : data.bytes
        ? responseOf(data.bytes, data.packed)
        : await fetch(data.url, { method: 'POST', credentials: 'omit', headers: data.headers, body: bodyOf(data.url, held.body) })
    steps.head = at()
    if (!response.ok) return { message: { id, failure: `${response.status} ${await response.text()}` }, transfer: [] }
    const envelope = (await readEnvelope(response)) as { ok: boolean; value?: unknown; error?: unknown }
    if (envelope.ok && isColumnsView(envelope.value)) withOwnLines(envelope.value.layout)
    steps.read = at()
    let transfer: ArrayBuffer[] = []
    const statuses = envelope.ok ? packStatusList(envelope.value) : null
    const value = envelope.value as { rows?: unknown } | null
    const blame = envelope.ok && !statuses ? packBlame(envelope.value) : null
    const records = envelope.ok && !statuses && !blame
      ? isRecordColumns(envelope.value) ? packRecordColumns(envelope.value) : packRecords(envelope.value)
      : null
    if (statuses) {
      envelope.value = statuses.packed
      transfer = statuses.transfer
    } else if (blame) {
      envelope.value = blame.packed
      transfer = blame.transfer
    } else if (records) {
      envelope.value = records.packed
      transfer = records.transfer
    } else if (envelope.ok && typeof value === 'object' && value !== null && isRowColumns(value.rows)) {
      const { packed, transfer: moved } = keptPacked(data.hold, held.since, value.rows)
      value.rows = packed
      transfer = moved
    } else if (envelope.ok) {
      const rows = data.merge ? mergeAnswer(data.merge, envelope.value) : null
      steps.kept = at()
      if (rows) envelope.value = rows
      else transfer = packAnswer(envelope.value)
    }
    steps.packed = at()
    return { message: { id, envelope, steps }, transfer }
  } catch (error) {
    return { message: { id, failure: String(error) }, transfer: [] }
  }
}

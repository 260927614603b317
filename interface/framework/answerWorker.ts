// Runs calls whose answers can be large away from the page's main thread: the request, the
// parse of the answer and its packing into columns happen here, and the page receives lists
// it can read without building them.
import { packAnswer, packStatusList } from './packedAnswer'
import { isRowColumns } from './packedColumns'
import { packBlame } from './packedBlame'
import { isRecordColumns, packRecordColumns, packRecords } from './packedRecords'
import { askSince, keptPacked } from './heldColumns'
import { mergeAnswer, type MergeAsk } from './heldMerge'
import { readEnvelope, responseOf } from './packedResponse'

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
  | { id: number; bytes: ArrayBuffer; packed: string | null; stream?: undefined; hold?: undefined; merge?: undefined }

// The moments of the worker's steps (ms on the epoch-aligned clock the page's time origin is
// on), sent with each answer: a benchmark lays them beside the page's own.
const at = () => performance.timeOrigin + performance.now()
const started = at()

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Request>) => void) | null
  postMessage(message: unknown, transfer?: Transferable[]): void
}

// A long request (Stage All of twenty thousand paths) goes out to the loopback host as a blob:
// handed to fetch as a string, its bytes took Chromium tens of milliseconds to start sending.
// The desktop window's scheme is handed the text itself, which its handler reads as the body.
const LONG_BODY = 64 * 1024
const bodyOf = (url: string, body: string) => (body.length > LONG_BODY && url.startsWith('http') ? new Blob([body]) : body)

scope.onmessage = async ({ data }) => {
  const { id } = data
  const steps: Record<string, number> = { started, asked: at() }
  try {
    const held = data.stream || data.bytes ? { body: '', since: null } : askSince(data.hold, data.body)
    const response = data.stream
      ? new Response(data.stream)
      : data.bytes
        ? responseOf(data.bytes, data.packed)
        : await fetch(data.url, { method: 'POST', credentials: 'omit', headers: data.headers, body: bodyOf(data.url, held.body) })
    steps.head = at()
    if (!response.ok) {
      scope.postMessage({ id, failure: `${response.status} ${await response.text()}` })
      return
    }
    const envelope = (await readEnvelope(response)) as { ok: boolean; value?: unknown; error?: unknown }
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
      if (rows) envelope.value = rows
      else transfer = packAnswer(envelope.value)
    }
    steps.packed = at()
    scope.postMessage({ id, envelope, steps }, transfer)
  } catch (error) {
    scope.postMessage({ id, failure: String(error) })
  }
}

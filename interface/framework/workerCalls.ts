// Calls answered by a worker: each message carries an id, and its answer settles the promise
// of that id. A worker that fails to start or stops leaves later calls to the caller's own
// fallback (`call` answers null when there is no worker).

export interface WorkerCalls<A> {
  call(message: Record<string, unknown>, transfer?: Transferable[]): Promise<A> | null
  /** Starts the worker now, for a call that will come: its start then runs beside the wait for what it is handed. */
  start(): void
}

export function workerCalls<A>(start: () => Worker, answerOf: (data: Record<string, unknown>) => A | Error): WorkerCalls<A> {
  let worker: Worker | null | undefined
  const waiting = new Map<number, { resolve: (answer: A) => void; reject: (reason: unknown) => void }>()
  let next = 0

  function running(): Worker | null {
    if (worker !== undefined) return worker
    worker = null
    if (typeof Worker === 'undefined') return null
    try {
      const started = start()
      started.onmessage = ({ data }: MessageEvent<Record<string, unknown>>) => {
        const entry = waiting.get(data.id as number)
        if (!entry) return
        waiting.delete(data.id as number)
        const answer = answerOf(data)
        if (answer instanceof Error) entry.reject(answer.message)
        else entry.resolve(answer)
      }
      started.onerror = () => {
        worker = null
        for (const [, entry] of waiting) entry.reject('the worker stopped')
        waiting.clear()
      }
      worker = started
    } catch {
      worker = null
    }
    return worker
  }

  return {
    start() {
      running()
    },
    call(message, transfer = []) {
      const to = running()
      if (!to) return null
      const id = ++next
      return new Promise<A>((resolve, reject) => {
        waiting.set(id, { resolve, reject })
        to.postMessage({ ...message, id }, transfer)
      })
    },
  }
}

// The timeouts a test file starts, so that the file can end once they have run. A component's
// deferred work (a split view saves its sizes 100 ms after a change, and unmounting does not
// cancel that) would otherwise run after the file's page is gone, or inside the next file's.
// Import it before the components; end the file with `afterAll(timeoutsRun)`.
type Timeout = ReturnType<typeof setTimeout>

const pending = new Set<Timeout>()
let whenEmpty: (() => void)[] = []
const realSet = globalThis.setTimeout
const realClear = globalThis.clearTimeout

function settle(id: Timeout | undefined): void {
  if (id === undefined || !pending.delete(id) || pending.size > 0) return
  const waiting = whenEmpty
  whenEmpty = []
  for (const resume of waiting) resume()
}

globalThis.setTimeout = ((handler: (...args: unknown[]) => void, ms?: number, ...args: unknown[]) => {
  const id: Timeout = realSet(() => {
    settle(id)
    handler(...args)
  }, ms)
  pending.add(id)
  return id
}) as typeof setTimeout

globalThis.clearTimeout = ((id: Timeout | undefined) => {
  settle(id)
  realClear(id)
}) as typeof clearTimeout

/** Resolves once no timeout started since the import is waiting to run. */
export function timeoutsRun(): Promise<void> {
  if (pending.size === 0) return Promise.resolve()
  return new Promise((resolve) => whenEmpty.push(resolve))
}

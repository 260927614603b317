// The virtual row list: only the items within 800 px of the viewport are in the page, spacers
// stand for the rest. Items are rows, seams (folded runs) and "under" items (content below a
// row). Heights come from the measured row height, wrapped-row estimates and measurements.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, shallowRef, watch, type Ref } from 'vue'
import { afterPaint } from './afterPaint'
import { RowRanges } from './rowRanges'

export type ItemKind = 'seam' | 'row' | 'under'
export interface RowItem {
  kind: ItemKind
  index: number
  height: number
}
/**
 * The list's items held as columns (a 100 000-row file is three typed arrays, not as many
 * objects); `item(i)` reads one, `items` builds them all (small lists, tests).
 */
export interface RowLayout {
  count: number
  kinds: Uint8Array // index into ITEM_KINDS
  indexes: Int32Array
  offsets: Float64Array
  total: number
  item(i: number): RowItem
  readonly items: RowItem[]
}

const ITEM_KINDS: readonly ItemKind[] = ['row', 'seam', 'under']
const ROW = 0
export interface VisibleWindow {
  from: number
  to: number
  paddingTop: number
  paddingBottom: number
}

const OVERSCAN = 800
const DEFAULT_VIEWPORT = 900

/** Rows left out of the list: runs (folds, the other side's lines) or any set. */
export type HiddenRows = RowRanges | ReadonlySet<number>

export interface LayoutInput {
  rowCount: number
  hiddenRows?: HiddenRows | null
  seamsBefore?: ReadonlySet<number> | null
  trailingSeam?: boolean
  underHeights?: ReadonlyMap<number, number> | null
  rowHeights?: ReadonlyMap<number, number> | null
  rowHeight: number
  seamHeight: number
}

export function buildLayout(input: LayoutInput): RowLayout {
  const { rowCount, hiddenRows, seamsBefore, underHeights, rowHeights, rowHeight, seamHeight } = input
  // seams in position order, each added before the row it stands before (hidden or not)
  const seams = seamsBefore ? [...seamsBefore].sort((a, b) => a - b) : []
  const capacity = rowCount + seams.length + (underHeights?.size ?? 0) + 1
  const kinds = new Uint8Array(capacity)
  const indexes = new Int32Array(capacity)
  const offsets = new Float64Array(capacity + 1)
  let n = 0
  const add = (kind: number, index: number, height: number) => {
    kinds[n] = kind
    indexes[n] = index
    offsets[n + 1] = offsets[n] + height
    n++
  }
  let s = 0
  // Rebuilt for every answer of a long file: the runs are walked along with the rows rather
  // than searched per row, and empty maps are never asked.
  const runs = hiddenRows instanceof RowRanges && hiddenRows.runs.length > 0 ? hiddenRows.runs : null
  const set = hiddenRows instanceof RowRanges || !hiddenRows?.size ? null : hiddenRows
  const heights = rowHeights?.size ? rowHeights : null
  const unders = underHeights?.size ? underHeights : null
  if (seams.length === 0 && !runs && !set && !heights && !unders) {
    // Rows alone, all of one height (a long file changed throughout): a tight loop, as the
    // engine runs it before it has compiled it (the general walk took 7-14 ms of the desktop
    // window's first openings of the all-changed diff). Kinds stay 0: rows.
    let y = 0
    for (let d = 0; d < rowCount; d++) {
      indexes[d] = d
      y += rowHeight
      offsets[d + 1] = y
    }
    n = rowCount
  } else {
    let r = 0
    for (let d = 0; d < rowCount; d++) {
      for (; s < seams.length && seams[s] <= d; s++) add(1, seams[s], seamHeight)
      if (runs) {
        while (r < runs.length && runs[r + 1] <= d) r += 2
        // a whole hidden run at once: its seams are added when the walk reaches the next row
        if (r < runs.length && runs[r] <= d) {
          d = runs[r + 1] - 1
          continue
        }
      } else if (set?.has(d)) {
        continue
      }
      add(ROW, d, heights?.get(d) ?? rowHeight)
      if (!unders) continue
      const under = unders.get(d)
      if (under !== undefined) add(2, d, under)
    }
  }
  // the seams inside a hidden run that reaches the last row
  for (; s < seams.length && seams[s] < rowCount; s++) add(1, seams[s], seamHeight)
  if (input.trailingSeam) add(1, rowCount, seamHeight)
  return layoutOf(kinds.subarray(0, n), indexes.subarray(0, n), offsets.subarray(0, n + 1))
}

function layoutOf(kinds: Uint8Array, indexes: Int32Array, offsets: Float64Array): RowLayout {
  const count = kinds.length
  const item = (i: number): RowItem => ({ kind: ITEM_KINDS[kinds[i]], index: indexes[i], height: offsets[i + 1] - offsets[i] })
  let all: RowItem[] | null = null
  return {
    count, kinds, indexes, offsets, total: offsets[count], item,
    get items() {
      return (all ??= Array.from({ length: count }, (_, i) => item(i)))
    },
  }
}

/** The first item whose index is at least `index` (items stand in index order). */
function firstIndexAtLeast(layout: RowLayout, index: number): number {
  let lo = 0
  let hi = layout.count
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (layout.indexes[mid] < index) lo = mid + 1
    else hi = mid
  }
  return lo
}

/** The item of a kind for an index, or -1 (row items for a hidden row, for instance). */
export function findItem(layout: RowLayout, kind: ItemKind, index: number): number {
  const k = ITEM_KINDS.indexOf(kind)
  for (let i = firstIndexAtLeast(layout, index); i < layout.count && layout.indexes[i] === index; i++) {
    if (layout.kinds[i] === k) return i
  }
  return -1
}

/** The item at a position: the last whose offset is at or before it. */
export function itemAt(layout: RowLayout, position: number): number {
  const n = layout.count
  if (position <= 0) return 0
  if (position >= layout.total) return n - 1
  let lo = 0
  let hi = n - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (layout.offsets[mid] <= position) lo = mid
    else hi = mid - 1
  }
  return lo
}

export function visibleWindow(layout: RowLayout, scrollTop: number, viewport: number, overscan = OVERSCAN): VisibleWindow {
  const n = layout.count
  if (n === 0) return { from: 0, to: 0, paddingTop: 0, paddingBottom: 0 }
  const y = Math.min(Math.max(scrollTop, 0), layout.total)
  const h = viewport > 0 ? viewport : DEFAULT_VIEWPORT
  const from = itemAt(layout, y - overscan)
  const to = Math.min(n, itemAt(layout, y + h + overscan) + 1)
  return { from, to, paddingTop: layout.offsets[from], paddingBottom: layout.total - layout.offsets[to] }
}

/** How many items of `next` were not in `old`. */
export function freshItems(old: VisibleWindow, next: VisibleWindow): number {
  const overlap = Math.max(0, Math.min(old.to, next.to) - Math.max(old.from, next.from))
  return next.to - next.from - overlap
}

/** Items a frame may add beyond the viewport's own, and how far the margin grows per frame. */
const FRAME_ITEMS = 60
// and how tall they may be: thirty cards of a tall list (a tag is two lines) were built, laid out
// and painted in one frame at each jump, the longest task of scrolling through ten thousand tags
const FRAME_HEIGHT = 1200
const GROWTH = 200
// A list longer than this mounted with its rows shows them from the next frame on
const HELD_ROWS = 5000

/** Where the viewport's top stands: a row and how far into it, kept across a change of layout. */
export interface TopAnchor {
  row: number
  within: number
}

/** The row at the top of the viewport (the first row item whose bottom is below `scrollTop`). */
export function topAnchor(layout: RowLayout, scrollTop: number): TopAnchor | null {
  if (layout.count === 0 || scrollTop <= 0) return null
  for (let i = itemAt(layout, scrollTop); i < layout.count; i++) {
    if (layout.kinds[i] !== ROW) continue
    return { row: layout.indexes[i], within: Math.max(0, scrollTop - layout.offsets[i]) }
  }
  return null
}

/**
 * The scrollTop that puts an anchor's row back at the top. A row that is now hidden gives
 * way to the next shown row after it (or the last before it), at its top.
 */
export function scrollTopFor(layout: RowLayout, anchor: TopAnchor | null): number {
  if (!anchor || layout.count === 0) return 0
  let best = -1
  let exact = false
  // the first row item at or after the anchor's row, else the last row item
  for (let i = firstIndexAtLeast(layout, anchor.row); i < layout.count; i++) {
    if (layout.kinds[i] !== ROW) continue
    best = i
    exact = layout.indexes[i] === anchor.row
    break
  }
  if (best < 0) for (let i = layout.count - 1; i >= 0 && best < 0; i--) if (layout.kinds[i] === ROW) best = i
  if (best < 0) return 0
  const within = exact ? Math.min(anchor.within, layout.offsets[best + 1] - layout.offsets[best]) : 0
  return Math.max(0, layout.offsets[best] + within)
}

export interface RowWindowOptions {
  root: () => HTMLElement | null | undefined
  rowCount: () => number
  hiddenRows?: () => HiddenRows | null | undefined
  seamsBefore?: () => ReadonlySet<number> | null | undefined
  trailingSeam?: () => boolean
  underRows?: () => readonly number[] | null | undefined
  estimatedRowHeights?: () => ReadonlyMap<number, number> | null | undefined
  rowHeight?: () => number | null | undefined
  resetOn?: () => unknown
  /**
   * Milliseconds without a scroll before the margin around a jump's rows grows: a list dragged
   * or jumped through page after page builds only the rows in view at each stop, not a margin
   * that the next jump throws away.
   */
  restBeforeMargin?: number
  /**
   * At most about this many pixels of rows are built in one frame after a jump: its view is
   * filled from the top in even parts over the frames after it, then the margin grows by half as
   * much on each side. A screenful of rows of many elements each, built, laid out and painted in
   * the frame of the jump, held the page longest while dragging through ten thousand branches.
   */
  heightPerFrame?: number
  /**
   * A long list mounted with its rows builds them in the same task, not after the next frame:
   * for rows of one fixed height, whose pane costs no more for being long, waiting for a frame
   * only showed them a frame later (in the desktop window, a frame painted without them).
   */
  rowsWithPane?: boolean
}

function sameSet(a: HiddenRows | null | undefined, b: HiddenRows | null | undefined): boolean {
  if (a instanceof RowRanges && b instanceof RowRanges) return a.equals(b)
  if (a === b) return true
  const sa = a ?? new Set<number>()
  const sb = b ?? new Set<number>()
  if (sa.size !== sb.size) return false
  for (const v of sa) if (!sb.has(v)) return false
  return true
}

export function rowWindow(options: RowWindowOptions) {
  const measuredRowHeight = ref(18)
  // the folded runs' seam as the diff pane draws it (20 px at the usual root size), measured once
  // it is in the page: a guess a few pixels off laid out a long file's rows again, and built its
  // rows in view again, in the task that first drew them
  const seamHeight = ref(20)
  const defaultUnder = ref(120)
  const viewport = ref(0)
  const underHeights = shallowRef(new Map<number, number>())
  const measured = shallowRef(new Map<number, number>())
  const scrollTop = ref(0)
  let seamMeasured = false

  const rowHeight = computed(() => {
    const given = options.rowHeight?.()
    return given && given > 0 ? given : measuredRowHeight.value
  })

  const scroller = (): HTMLElement | null => {
    const root = options.root()
    if (!root) return null
    return root.hasAttribute('data-row-scroller') ? root : root.querySelector<HTMLElement>('[data-row-scroller]')
  }

  const rowHeights = computed(() => {
    const estimates = options.estimatedRowHeights?.()
    if (!estimates) return null
    const map = new Map(estimates)
    for (const [k, v] of measured.value) map.set(k, v)
    return map
  })

  // The same structure read again (a new answer for a list of the same rows: a merge window's
  // choice) stays the same value, so the layout of a long list is not rebuilt, nor its rows in
  // view, for nothing.
  const structure = computed<{ rowCount: number; hidden: HiddenRows | null; seams: ReadonlySet<number> | null; trailing: boolean }>((previous) => {
    const next = {
      rowCount: options.rowCount(),
      hidden: options.hiddenRows?.() ?? null,
      seams: options.seamsBefore?.() ?? null,
      trailing: options.trailingSeam?.() ?? false,
    }
    const same = previous !== undefined && previous.rowCount === next.rowCount && previous.hidden === next.hidden &&
      previous.seams === next.seams && previous.trailing === next.trailing
    return same ? previous : next
  })

  const layout = shallowRef<RowLayout>(buildLayout({ rowCount: 0, rowHeight: 18, seamHeight: seamHeight.value }))
  const windowState = shallowRef<VisibleWindow>({ from: 0, to: 0, paddingTop: 0, paddingBottom: 0 })
  const visible = shallowRef<RowItem[]>([])
  let lastStructure: typeof structure.value | null = null

  // A jump or a first window would build every item within the margin at once: the items in
  // view come first and the margin grows over the next frames, so no frame builds a whole window.
  // The margin starts growing a frame after the jump: a scroll event and the animation frames
  // asked for during it run in the same frame, which would build both at once.
  let overscan = OVERSCAN
  let growth = 0
  let settling = false
  let scrolledAt = 0
  const rest = options.restBeforeMargin ?? 0
  // How much of the view, from its top, is built (Infinity: all of it), and by how much a frame
  // adds to it; the rows in view come in without waiting for scrolling to rest.
  let filled = Infinity
  let fillStep = 0
  const perFrame = options.heightPerFrame ?? 0
  const growthStep = perFrame > 0 ? Math.min(GROWTH, perFrame / 2) : GROWTH
  const viewHeight = () => (viewport.value > 0 ? viewport.value : DEFAULT_VIEWPORT)
  function grow(): void {
    if (growth || (overscan >= OVERSCAN && filled === Infinity) || typeof requestAnimationFrame === 'undefined') return
    const step = () => {
      if (settling || (filled === Infinity && rest > 0 && performance.now() - scrolledAt < rest)) {
        settling = false
        growth = requestAnimationFrame(step)
        return
      }
      growth = 0
      if (filled !== Infinity) filled = filled + fillStep >= viewHeight() ? Infinity : filled + fillStep
      else overscan = Math.min(OVERSCAN, overscan + growthStep)
      updateWindow(false, true)
    }
    growth = requestAnimationFrame(step)
  }
  onBeforeUnmount(() => {
    if (growth) cancelAnimationFrame(growth)
  })

  // A long list's rows wait until the frame after its pane is mounted has been drawn: building
  // the pane (and the layout it asks for), building the list's rows, and laying those out then
  // run in tasks of their own. (Rows built in the frame's own callback were laid out and painted
  // in the same task.)
  let held = typeof requestAnimationFrame !== 'undefined' && !options.rowsWithPane && options.rowCount() > HELD_ROWS
  let release = 0
  let releaseTask: ReturnType<typeof setTimeout> | undefined
  onMounted(() => {
    if (!held) return
    release = requestAnimationFrame(() => {
      release = 0
      releaseTask = setTimeout(() => {
        releaseTask = undefined
        held = false
        follow()
      }, 0)
    })
  })
  onBeforeUnmount(() => {
    if (release) cancelAnimationFrame(release)
    clearTimeout(releaseTask)
  })

  /** `growing`: a frame's step of filling the view or growing the margin, never split again. */
  function updateWindow(rebuilt: boolean, growing = false): void {
    if (held) {
      windowState.value = { from: 0, to: 0, paddingTop: 0, paddingBottom: layout.value.total }
      if (visible.value.length > 0) visible.value = []
      return
    }
    const old = windowState.value
    const animated = typeof requestAnimationFrame !== 'undefined'
    const view = () => Math.min(viewHeight(), filled)
    let next = visibleWindow(layout.value, scrollTop.value, view(), overscan)
    const fresh = freshItems(old, next)
    // rows new in view: a step within the margin builds only its far edge, off screen
    const freshInView = growing ? 0 : freshItems(old, visibleWindow(layout.value, scrollTop.value, view(), 0))
    // A move past the margin builds the rows in view alone, the margin after it: a jump that
    // built both, some 56 new rows in each column of a diff, held the desktop window 100 ms.
    if (overscan > 0 && animated &&
      (fresh > FRAME_ITEMS || fresh * rowHeight.value > FRAME_HEIGHT || (freshInView > 0 && fresh > freshInView))) {
      overscan = 0
      next = visibleWindow(layout.value, scrollTop.value, view(), 0)
      settling = true
    }
    if (perFrame > 0 && animated && !growing && freshInView * rowHeight.value > perFrame) {
      const height = viewHeight()
      fillStep = height / Math.ceil(height / perFrame)
      filled = fillStep
      overscan = 0
      next = visibleWindow(layout.value, scrollTop.value, filled, 0)
      settling = true
    }
    // A move that builds rows has this frame's share already: a step of the margin asked for
    // before it would run after it in the same frame (a jump and a step of the margin together
    // built some 80 new rows in each column of a diff, and held the desktop window past 100 ms).
    if (!growing && fresh > 0) settling = true
    grow()
    windowState.value = next
    if (rebuilt || next.from !== old.from || next.to !== old.to) {
      const shown: RowItem[] = []
      for (let i = next.from; i < next.to; i++) shown.push(layout.value.item(i))
      visible.value = shown
    }
  }

  function rebuild(): void {
    if (held) return
    const s = structure.value
    const old = layout.value
    const next = buildLayout({
      rowCount: s.rowCount,
      hiddenRows: s.hidden,
      seamsBefore: s.seams,
      trailingSeam: s.trailing,
      underHeights: underHeights.value,
      rowHeights: rowHeights.value,
      rowHeight: rowHeight.value,
      seamHeight: seamHeight.value,
    })
    const sameStructure = lastStructure !== null &&
      lastStructure.rowCount === s.rowCount && lastStructure.trailing === s.trailing &&
      sameSet(lastStructure.hidden, s.hidden) && sameSet(lastStructure.seams, s.seams)
    const restructured = !sameStructure && lastStructure !== null
    lastStructure = s
    layout.value = next
    if (restructured) {
      // Another structure (the other view of a file, a fold opened or closed, a new answer
      // for the same file): the row that was at the top stays at the top, and the rows in
      // view are built at once, also in a scroller that has just replaced the old one.
      const from = scrollTop.value
      scrollTop.value = scrollTopFor(next, topAnchor(old, from))
      // Scrollers at the top that stay there are left alone (a new one starts there): reading
      // where one stands lays out the rows just built in this task, some 20-30 ms of a long
      // file's first rows in the desktop window, where the frame lays them out anyway.
      if (from >= 1 || scrollTop.value >= 1) void nextTick(() => {
        // every scroller of the list: columns that scroll together start together
        const root = options.root()
        const all = root ? [root, ...root.querySelectorAll<HTMLElement>('[data-row-scroller]')] : []
        for (const el of all) {
          if (el.hasAttribute('data-row-scroller') && Math.abs(el.scrollTop - scrollTop.value) >= 1) el.scrollTop = scrollTop.value
        }
      })
    }
    if (sameStructure && old.count > 0) {
      // keep the first visible item where it is on screen while heights above it change
      const first = itemAt(old, Math.max(0, scrollTop.value))
      const item = old.item(first)
      const nextIndex = findItem(next, item.kind, item.index)
      if (nextIndex >= 0) {
        const top = Math.max(0, scrollTop.value + next.offsets[nextIndex] - old.offsets[first])
        if (top !== scrollTop.value) {
          scrollTop.value = top
          const el = scroller()
          if (el && el.scrollTop !== top) el.scrollTop = top
        }
      }
    }
    updateWindow(true)
  }

  // the layout follows the list's structure and heights (from the first frame on, for a held list)
  let unfollow = () => {}
  const follow = () => {
    unfollow = watch([structure, rowHeights, underHeights, rowHeight, seamHeight], rebuild, { immediate: true })
  }
  if (!held) follow()
  onBeforeUnmount(() => unfollow())

  watch(
    () => options.estimatedRowHeights?.(),
    () => {
      if (measured.value.size > 0) measured.value = new Map()
    },
  )

  watch(
    () => options.underRows?.() ?? [],
    (rows) => {
      const next = new Map<number, number>()
      for (const r of rows) next.set(r, underHeights.value.get(r) ?? defaultUnder.value)
      underHeights.value = next
    },
    { immediate: true },
  )

  function reset(): void {
    seamMeasured = false
    scrollTop.value = 0
    const el = scroller()
    if (el) el.scrollTop = 0
    underHeights.value = new Map((options.underRows?.() ?? []).map((r) => [r, 120]))
    measured.value = new Map()
    defaultUnder.value = 120
    lastStructure = null
    rebuild()
  }
  watch(() => options.resetOn?.(), reset)

  function noteScroll(event?: Event): void {
    const el = (event?.currentTarget as HTMLElement | null) ?? scroller()
    if (!el) return
    scrollTop.value = el.scrollTop
    if (rest > 0) scrolledAt = performance.now()
    if (el.clientHeight !== viewport.value) viewport.value = el.clientHeight
    updateWindow(false)
  }

  // A scroller that takes the place of another (the Diff and File views of a file draw their
  // columns anew when they show other columns) starts at the top, below rows built for where
  // the list is: it is put there before the frame is painted.
  const placed = new WeakSet<HTMLElement>()
  function placeNewScrollers(root: HTMLElement): void {
    const all = root.hasAttribute('data-row-scroller') ? [root] : root.querySelectorAll<HTMLElement>('[data-row-scroller]')
    for (const el of all) {
      if (placed.has(el)) continue
      placed.add(el)
      // a new scroller is at the top already: reading where it is would lay out the rows just
      // built in this task (a long file's window opening), where the frame lays them out anyway
      if (scrollTop.value >= 1 && Math.abs(el.scrollTop - scrollTop.value) >= 1) el.scrollTop = scrollTop.value
    }
  }

  let seamAsked = false
  let cancelSeam = () => {}
  onBeforeUnmount(() => cancelSeam())
  function measureSeam(): void {
    seamAsked = false
    const seam = options.root()?.querySelector<HTMLElement>('[data-seam]')
    const sh = seam?.getBoundingClientRect().height ?? 0
    if (sh <= 0) return
    seamMeasured = true
    if (sh !== seamHeight.value) seamHeight.value = sh
  }

  function measure(): void {
    const root = options.root()
    const el = scroller()
    if (!root) return
    placeNewScrollers(root)
    // a scroller the resize observer follows has its height from there: reading it here would
    // lay out the rows just built, in this task, on every move of the window
    if (!observe(el) && el && el.clientHeight !== viewport.value) {
      viewport.value = el.clientHeight
      updateWindow(false)
    }
    const given = options.rowHeight?.()
    if (!(given && given > 0)) {
      const line = root.querySelector<HTMLElement>('.code-line')
      const h = line?.getBoundingClientRect().height ?? 0
      if (h > 0 && h !== measuredRowHeight.value) measuredRowHeight.value = h
    }
    // Seams are all of one height, measured once, in the task after the frame that laid them
    // out: measured at once, the rows just built were laid out in the task that built them
    // (14-20 ms of a long file's first rows in the desktop window).
    if (!seamMeasured && !seamAsked && root.querySelector('[data-seam]')) {
      seamAsked = true
      cancelSeam = afterPaint(measureSeam)
    }
    if (options.estimatedRowHeights?.()) {
      const tallest = new Map<number, number>()
      root.querySelectorAll<HTMLElement>('[data-row-height]').forEach((node) => {
        const index = Number(node.dataset.rowHeight)
        const h = node.getBoundingClientRect().height
        tallest.set(index, Math.max(tallest.get(index) ?? 0, h))
      })
      let next: Map<number, number> | null = null
      const base = Math.round(rowHeight.value)
      for (const [index, h] of tallest) {
        const current = (next ?? measured.value).get(index)
        if (Math.round(h) <= base) {
          if (current !== undefined) (next ??= new Map(measured.value)).delete(index)
        } else if (current === undefined || Math.abs(current - h) > 0.5) {
          (next ??= new Map(measured.value)).set(index, h)
        }
      }
      if (next) measured.value = next
    }
    let unders: Map<number, number> | null = null
    root.querySelectorAll<HTMLElement>('[data-under]').forEach((node) => {
      const index = Number(node.dataset.under)
      const h = node.getBoundingClientRect().height
      if (h > 0 && (unders ?? underHeights.value).get(index) !== h) {
        (unders ??= new Map(underHeights.value)).set(index, h)
        defaultUnder.value = h
      }
    })
    if (unders) underHeights.value = unders
  }

  watch(visible, () => nextTick(measure), { flush: 'post' })

  // the viewport height follows the scroller's size; the scroller may appear after mounting
  let observer: ResizeObserver | null = null
  let observed: HTMLElement | null = null
  /** Whether the observer follows `el`'s size. */
  function observe(el: HTMLElement | null): boolean {
    if (typeof ResizeObserver === 'undefined') return false
    if (el === observed) return el !== null
    observer?.disconnect()
    observed = el
    if (!el) return false
    observer = new ResizeObserver(() => {
      // A scroller taken out of the page (a binary file's pane in its place) reports no height:
      // kept, the list's next scroller shows the rows of its height from the start, where 0
      // built a default window's rows, then a frame later the real one's again.
      if (!el.isConnected) return
      // called after layout: the height costs nothing to read
      if (el.clientHeight !== viewport.value) {
        viewport.value = el.clientHeight
        updateWindow(false)
      }
      measure()
    })
    observer.observe(el)
    return true
  }
  onMounted(() => nextTick(measure))
  onBeforeUnmount(() => observer?.disconnect())

  /** Builds every row in view now: a row scrolled to for the caller must be in the page. */
  function fillView(): void {
    if (filled === Infinity) return
    filled = Infinity
    updateWindow(false, true)
  }

  return {
    layout,
    visible,
    fillView,
    paddingTop: computed(() => windowState.value.paddingTop),
    paddingBottom: computed(() => windowState.value.paddingBottom),
    noteScroll,
    measure,
    scrollTop: scrollTop as Ref<number>,
  }
}

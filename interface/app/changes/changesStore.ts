// The Changes view's state beyond what the shell keeps: the sections the list shows, the paths a
// running commit is taking, the commit box's fields, the focused file's diff, and the questions
// asked before anything is thrown away. Its handlers report with one toast and end with a
// refresh of the shell's snapshot. One store per window.
import { computed, ref, shallowRef, toRaw, watch } from 'vue'
import { api, callWith } from '../api'
import { openMergeWindow } from '../mergeWindows'
import { isConflicted, isStaged, operationName, pushOutcomeText } from '../messages'
import type { ConflictShape, FileDiff, FileStatus, StoppedOperation } from '../records'
import { sameRows } from '../code/diffRows'
import { packedRowsOf, textOf, type PackedRows } from '../../framework/packedAnswer'
import { sameCodes } from '../../framework/packedText'
import { keys, readText } from '../stores/storage'
import { notify, notifyError, notifyWarning } from '../toast'
import { conflictedPaths, warnAboutReturnedEdits } from '../shell/actions'
import { shellStore } from '../shell/shellStore'
import { amendFields, coAuthorLines, commitMessage, fieldsAfterFailure } from './commitMessage'
import { branchSection, stagedPathsOf, workingTreeSections, type Section } from './fileList'
import { optionHeld } from './optionKey'

const committing = shallowRef<ReadonlySet<string>>(new Set())

const sections = computed<Section[]>(() => {
  const target = shellStore.commitTarget.value
  if (shellStore.changesView.value === 'branch') {
    return [branchSection(target, toRaw(shellStore.branchChanges.value)?.files ?? [])]
  }
  const root = shellStore.current.value
  const worktrees = shellStore.worktreesReadFor.value === root ? toRaw(shellStore.worktreeChanges.value) : []
  const snapshot = toRaw(shellStore.snapshot.value)
  return workingTreeSections({
    repository: root,
    commitTarget: target,
    branch: snapshot?.branch ?? null,
    statuses: snapshot?.statuses ?? [],
    worktrees,
    removing: shellStore.removing,
    committing: committing.value,
  })
})

function statusIn(section: string, path: string): FileStatus | null {
  return sections.value.find((s) => s.root === section)?.statuses.find((s) => s.path === path) ?? null
}

/** The commit target's statuses, less the paths a commit is taking. */
const targetStatuses = computed<FileStatus[]>(() =>
  sections.value.find((s) => s.root === shellStore.commitTarget.value)?.statuses ?? [])

async function attempt(work: () => Promise<void>): Promise<boolean> {
  try {
    await work()
    return true
  } catch (error) {
    notifyError(error)
    return false
  }
}

const refresh = () => shellStore.refresh()

// Staging

/**
 * Stages or unstages the paths. `held`: the paths are every staged path of the snapshot the
 * backend holds under that number, which the request names instead of the paths; they may
 * then be given as the function that gathers them, called once the request is out.
 */
async function setStaged(paths: string[] | (() => string[]), stage: boolean, section: string, held?: number): Promise<void> {
  let gathered = typeof paths === 'function' && held === undefined ? paths() : paths
  const pathsNow = () => (typeof gathered === 'function' ? (gathered = gathered()) : gathered)
  if (Array.isArray(gathered) && gathered.length === 0) return
  if (stage && section !== shellStore.commitTarget.value) shellStore.chooseTarget(section)
  // Gathering tens of thousands of paths, writing them into the request and noting them for
  // auto-staging each take a task of their own: in one they held the page for well over 100 ms.
  // The request goes out first; the paths are noted while the backend writes, and before the
  // snapshot after the write is read.
  const written = attempt(() => shellStore.whileWriting(async () => {
    await nextTask()
    // a tick on a conflicted file is how the user marks it resolved
    await (stage ? api.stage(section, pathsNow(), false) : unstage(section, pathsNow, held))
  }))
  await nextTask()
  if (stage) shellStore.stagedByHand(pathsNow())
  else shellStore.unstagedByHand(pathsNow())
  await written
  await refresh()
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

// The backend's answer when it no longer holds the paths named by number.
const STAGED_PATHS_GONE = 'the staged paths named are no longer held'

// Unstage All of twenty thousand paths names them by the number their snapshot is held under:
// Chromium took tens of milliseconds to start sending the 400 kB of the paths themselves.
async function unstage(section: string, paths: () => string[], held: number | undefined): Promise<void> {
  if (held === undefined) {
    await api.unstage(section, paths())
    return
  }
  try {
    await callWith('unstage', [section, []], { __stagedOf: held })
  } catch (error) {
    if (errorText(error) !== STAGED_PATHS_GONE) throw error
    await api.unstage(section, paths())
  }
}

// Questions before something is thrown away

export interface DiscardQuestion { root: string; paths: string[] }
export interface LinesQuestion { root: string; path: string; oldLines: number[]; newLines: number[] }
const discardAsked = ref<DiscardQuestion | null>(null)
const linesAsked = ref<LinesQuestion | null>(null)
const reopenAsked = ref<string[] | null>(null)
const forgetAsked = ref<string | null>(null)
const abortAsked = ref<StoppedOperation | null>(null)

async function discard(question: DiscardQuestion): Promise<void> {
  const root = question.root || shellStore.commitTarget.value
  const n = question.paths.length
  if (await attempt(() => api.discardChanges(root, question.paths).then(() => {}))) {
    notify(`Discarded changes to ${n} ${n === 1 ? 'file' : 'files'}`)
    shellStore.unfocus()
    shellStore.selection.value = null
  }
  await refresh()
}

async function reopen(paths: string[]): Promise<void> {
  const n = paths.length
  if (await attempt(() => api.reopenConflicts(shellStore.commitTarget.value, paths).then(() => {}))) {
    notify(n === 1 ? '1 conflict is open again' : `${n} conflicts are open again`)
    shellStore.unfocus()
  }
  await refresh()
}

async function forget(path: string): Promise<void> {
  if (await attempt(() => api.forgetResolution(shellStore.commitTarget.value, path).then(() => {}))) {
    notify(`Forgot how ${path} was resolved — the conflict is back`)
  }
  await refresh()
}

// The focused file's diff

const diff = shallowRef<FileDiff | null>(null)
// Why the focused file's diff would not load; the pane shows it in place of the rows.
const diffError = ref<string | null>(null)
const fromElsewhere = ref(false)
const inMergeTool = ref(false)
const wholeShape = ref<Exclude<ConflictShape, 'text'> | null>(null)
let loads = 0
/** A newly focused conflicted text file opens its merge window once, from whichever load ends first. */
let openPending = false

function focusKey(): string | null {
  const f = shellStore.focus.value
  return f ? `${f.section}\0${f.path}` : null
}

// The focused file's read under way, and whether a refresh came while it ran. Such a refresh
// reads again only once that read is shown: in the desktop window a long file's first read
// takes seconds, and each refresh meanwhile (the watcher, the window's focus) sent the whole
// read again beside it, three full answers of megabytes where one then a short one will do.
let reading: { focus: string | null; again: boolean } | null = null

/** Loads what the right side shows for the focused file; `changed` when the focus just moved. */
async function loadDiff(changed: boolean): Promise<void> {
  if (!changed && reading && reading.focus === focusKey()) {
    reading.again = true
    return
  }
  const read = { focus: focusKey(), again: false }
  reading = read
  try {
    await readDiff(changed)
  } finally {
    if (reading === read) {
      reading = null
      if (read.again && focusKey() === read.focus) void loadDiff(false)
    }
  }
}

async function readDiff(changed: boolean): Promise<void> {
  const ticket = ++loads
  const focus = shellStore.focus.value
  // A reload for the same file keeps what shows until its answer replaces it, so a question
  // open over the whole-file choice is not torn down by a refresh.
  if (changed || !focus) {
    inMergeTool.value = false
    wholeShape.value = null
    diff.value = null
    diffError.value = null
    fromElsewhere.value = false
  }
  if (!focus) return
  const still = () => ticket === loads && focusKey() === `${focus.section}\0${focus.path}`
  const show = (mark: boolean, shape: Exclude<ConflictShape, 'text'> | null) => {
    inMergeTool.value = mark
    wholeShape.value = shape
  }
  const target = shellStore.commitTarget.value
  try {
    const comparison = shellStore.branchChanges.value
    if (shellStore.changesView.value === 'branch' && comparison) {
      const answer = await api.branchFileDiff(target, focus.path, comparison.base)
      if (!still()) return
      show(false, null)
      diff.value = answer
      fromElsewhere.value = true
      return
    }
    const commit = shellStore.selectedCommit.value
    if (shellStore.showingHistoryDiff.value && commit) {
      const answer = await api.commitFileDiff(target, focus.path, commit)
      if (!still()) return
      show(false, null)
      diff.value = answer
      fromElsewhere.value = true
      return
    }
    const status = statusIn(focus.section, focus.path)
    if (!status) {
      show(false, null)
      return
    }
    if (isConflicted(status)) {
      const shape = await api.conflictShape(focus.section, focus.path)
      if (!still()) return
      if (shape === 'text') {
        show(true, null)
        if (openPending) {
          openPending = false
          openMerge(focus.section, focus.path)
        }
      } else {
        show(false, shape)
      }
      return
    }
    const answer = await api.fileDiff(focus.section, focus.path, isStaged(status))
    if (!still()) return
    show(false, null)
    // The same rows again (a refresh for some other file) keep the lines the user has picked.
    if (changed || !sameDiff(diff.value, answer)) diff.value = answer
    diffError.value = null
    fromElsewhere.value = false
  } catch (error) {
    if (!still()) return
    notifyError(error)
    diff.value = null
    diffError.value = errorText(error)
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

// Compared field by field: a large file's rows written out as text twice on every refresh
// held the page for a long while.
function sameDiff(a: FileDiff | null, b: FileDiff): boolean {
  return a !== null && a.isBinary === b.isBinary && sameRowsOf(a.rows, b.rows) &&
    a.collapsed.length === b.collapsed.length && a.collapsed.every(([s, e], i) => s === b.collapsed[i][0] && e === b.collapsed[i][1]) &&
    !!a.leftLacksFinalNewline === !!b.leftLacksFinalNewline && !!a.rightLacksFinalNewline === !!b.rightLacksFinalNewline
}

// Two received answers are compared by their columns: read row by row, the same long diff
// read again (the refresh after a line command) made a string of every line, for over half
// a second of the page's time.
function sameRowsOf(a: FileDiff['rows'], b: FileDiff['rows']): boolean {
  const x = packedRowsOf(a)
  const y = packedRowsOf(b)
  if (!x || !y) return sameRows(a, b)
  return x.count === y.count && sameUnits(x.kinds, y.kinds) && sameUnits(x.numbers, y.numbers) &&
    sameUnits(x.left, y.left) && sameUnits(x.right, y.right) && sameUnits(x.segmentIndex, y.segmentIndex) &&
    sameUnits(x.ranges, y.ranges) && (sameSides(x, y) || sameCodes(textOf(x).codes, textOf(y).codes))
}

// Each side numbered alike by the answer worker, which keeps a side's number only while its lines
// stay as they were: the millions of units of a long file's text need no look.
function sameSides(a: PackedRows, b: PackedRows): boolean {
  return (['left', 'right'] as const).every((s) => a.columns[s].content !== undefined && a.columns[s].content === b.columns[s].content)
}

function sameUnits(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}

function openMerge(root: string, path: string): void {
  openMergeWindow(root, path, () => void refresh()).catch(notifyError)
}

watch(focusKey, () => {
  openPending = true
  reloadAfterLines = false
  void loadDiff(true)
})
// Lines staged, unstaged or discarded: the file's diff is read once, beside the refresh, not
// also by the refresh itself (a long file's diff read twice, and its pane built twice).
let applyingLines = 0
// While that read runs, a refresh from elsewhere (the watcher reporting the very write the line
// command made) reads the diff again only once the first read is shown: two reads of a long
// file at once slow each other down, and the later one would throw the first away.
let lineRead: Promise<void> | null = null
let reloadAfterLines = false
watch(() => shellStore.tokens.lists, () => {
  if (!shellStore.focus.value || applyingLines > 0) return
  if (lineRead) reloadAfterLines = true
  else void loadDiff(false)
})

/** Refreshes the snapshot while the caller reads the focused file's diff itself. */
async function refreshForLines(): Promise<void> {
  applyingLines++
  try {
    await refresh()
  } finally {
    applyingLines--
  }
}

/** After a line command: the snapshot and the file's diff are read side by side. */
async function showAfterLines(root: string, path: string, staged: boolean): Promise<void> {
  const reading = Promise.all([refreshForLines(), showFileDiff(root, path, staged)]).then(() => {})
  lineRead = reading
  try {
    await reading
  } finally {
    if (lineRead === reading) {
      lineRead = null
      if (reloadAfterLines) {
        reloadAfterLines = false
        if (shellStore.focus.value) void loadDiff(false)
      }
    }
  }
}

/** Stages or unstages the diff pane's selected lines, then shows the file's diff again. */
async function applyLines(oldLines: number[], newLines: number[]): Promise<void> {
  const focus = shellStore.focus.value
  if (!focus) return
  const status = statusIn(focus.section, focus.path)
  if (!status) return
  const staged = isStaged(status)
  shellStore.linesByHand(focus.path)
  const done = await attempt(() => (staged
    ? api.unstageLines(focus.section, focus.path, oldLines, newLines)
    : api.stageLines(focus.section, focus.path, oldLines, newLines)).then(() => {}))
  if (done && staged) shellStore.linesUnstaged(focus.path)
  await showAfterLines(focus.section, focus.path, staged)
}

async function discardLines(question: LinesQuestion): Promise<void> {
  shellStore.linesByHand(question.path)
  await attempt(() => api.discardLines(question.root, question.path, question.oldLines, question.newLines).then(() => {}))
  await showAfterLines(question.root, question.path, false)
}

async function showFileDiff(root: string, path: string, staged: boolean): Promise<void> {
  const ticket = ++loads
  try {
    const answer = await api.fileDiff(root, path, staged)
    const f = shellStore.focus.value
    if (ticket === loads && f && f.section === root && f.path === path) {
      diff.value = answer
      diffError.value = null
      fromElsewhere.value = false
    }
  } catch (error) {
    notifyError(error)
    const f = shellStore.focus.value
    if (ticket === loads && f && f.section === root && f.path === path) {
      diff.value = null
      diffError.value = errorText(error)
    }
  }
}

async function takeWhole(side: 'ours' | 'theirs'): Promise<void> {
  const focus = shellStore.focus.value
  if (!focus) return
  if (await attempt(() => api.resolveWholeFile(focus.section, focus.path, side).then(() => {}))) {
    notify(`Resolved ${focus.path}`)
    shellStore.unfocus()
  }
  await refresh()
}

// The commit box

const summary = ref('')
const description = ref('')
const coAuthors = ref('')
const coAuthorsShown = ref(false)
const amend = ref(false)
let commitRunning = false

const stagedPaths = () => stagedPathsOf(targetStatuses.value)

function showCoAuthors(shown: boolean): void {
  coAuthorsShown.value = shown
  if (!shown) coAuthors.value = ''
}

async function setAmend(on: boolean): Promise<void> {
  amend.value = on
  if (!on) return
  const target = shellStore.commitTarget.value
  try {
    const message = await api.lastCommitMessage(target)
    if (message && !summary.value.trim() && amend.value) {
      const fields = amendFields(message)
      summary.value = fields.summary
      description.value = fields.description
      if (fields.coAuthors) {
        coAuthors.value = fields.coAuthors
        coAuthorsShown.value = true
      }
    }
  } catch (error) {
    notifyError(error)
  }
}

/** Commits (or amends) what is staged; `push` null means pushing unless Option is held. */
async function commit(push: boolean | null): Promise<void> {
  if (!summary.value.trim() || commitRunning) return
  const target = shellStore.commitTarget.value
  if (!target) return
  const message = commitMessage(summary.value, description.value)
  const authors = coAuthorLines(coAuthors.value)
  const pushing = push ?? !optionHeld.value
  const amending = amend.value
  commitRunning = true
  committing.value = new Set(stagedPaths())
  summary.value = ''
  description.value = ''
  showCoAuthors(false)
  try {
    await shellStore.whileWriting(() => amending ? api.amendCommit(target, message, authors) : api.commit(target, message, authors))
  } catch (error) {
    // Everything the user typed comes back, co-authors too; amend stays as it was, so a retry
    // amends rather than making a new commit.
    const fields = fieldsAfterFailure(message, authors)
    summary.value = fields.summary
    description.value = fields.description
    coAuthors.value = fields.coAuthors
    coAuthorsShown.value = fields.coAuthors !== ''
    committing.value = new Set()
    commitRunning = false
    notifyError(error)
    await refresh()
    return
  }
  if (amending) amend.value = false
  commitRunning = false
  // The committed paths stay out of the list until the snapshot after the commit replaces it:
  // let go before, they would come back for a moment, and the whole list be built twice.
  try {
    await refresh()
  } finally {
    committing.value = new Set()
  }
  const lead = amending ? 'Amended' : 'Committed'
  if (!pushing) {
    notify(`${lead}, not pushed`)
    return
  }
  const before = conflictedPaths()
  try {
    const outcome = await api.push(target, amending)
    const text = pushOutcomeText(outcome, lead)
    if (outcome.kind === 'needsResolving') notifyWarning(text)
    else notify(text)
  } catch (error) {
    notifyError(`Committed, but the push failed: ${error instanceof Error ? error.message : String(error)}`)
  } finally {
    await refresh()
    warnAboutReturnedEdits(before)
  }
}

async function undoLastCommit(): Promise<void> {
  if (await attempt(() => api.undoLastCommit(shellStore.commitTarget.value).then(() => {}))) {
    notify('Last commit undone — its changes are still staged')
  }
  await refresh()
}

// File actions

async function reveal(path: string, root: string): Promise<void> {
  await attempt(() => api.revealInFileManager(root, path).then(() => {}))
}

async function openInEditor(path: string, root: string): Promise<void> {
  await attempt(async () => {
    const name = await api.openInEditor(root, path, readText(keys.editor) ?? '')
    if (name === null) notify('No editor this app knows about is installed')
  })
}

async function ignore(pattern: string, root: string): Promise<void> {
  if (await attempt(() => api.ignorePath(root, pattern).then(() => {}))) notify(`Ignoring ${pattern}`)
  await refresh()
}

// The stopped operation

async function runStopped(which: 'continue' | 'abort'): Promise<void> {
  const target = shellStore.commitTarget.value
  if (!target || shellStore.busy.value) return
  const operation = shellStore.snapshot.value?.stopped ?? null
  shellStore.busy.value = which === 'continue' ? 'Continue' : 'Abort'
  try {
    if (which === 'continue') {
      const outcome = await api.continueStoppedOperation(target)
      notify(outcome === 'completed'
        ? `Finished the ${operationName(operation)}`
        : 'Stopped again on the next commit — resolve it the same way')
    } else {
      const abandoned = await api.abortStoppedOperation(target)
      notify(abandoned ? `Abandoned the ${operationName(abandoned)}` : 'Nothing was in progress')
    }
  } catch (error) {
    notifyError(error)
  } finally {
    shellStore.busy.value = null
    await refresh()
  }
}

/** Abort throws away the operation's progress and every resolution made so far: ask first. */
function askAbort(): void {
  const stopped = shellStore.snapshot.value?.stopped
  if (stopped && !shellStore.busy.value) abortAsked.value = stopped
}

// A new repository starts with nothing typed that belonged to the last one's commit.
watch(shellStore.current, () => {
  committing.value = new Set()
  diff.value = null
  diffError.value = null
})

export const changesStore = {
  sections,
  targetStatuses,
  stagedPaths,
  committing,
  statusIn,
  setStaged,
  discardAsked,
  linesAsked,
  reopenAsked,
  forgetAsked,
  abortAsked,
  discard,
  reopen,
  forget,
  diff,
  diffError,
  fromElsewhere,
  inMergeTool,
  wholeShape,
  loadDiff,
  openMerge,
  applyLines,
  discardLines,
  takeWhole,
  summary,
  description,
  coAuthors,
  coAuthorsShown,
  amend,
  showCoAuthors,
  setAmend,
  commit,
  undoLastCommit,
  reveal,
  openInEditor,
  ignore,
  runStopped,
  askAbort,
}

// Wording shared by several screens: error splitting, push sentences, pruning phrases,
// status predicates and relative times.
import type { FileStatus, PruneCandidate, PruneReason, PruneRefusal, PushOutcome } from './records'

export interface SplitMessage {
  title: string
  detail?: string
}

function messageOf(value: unknown): string {
  if (value instanceof Error) return value.message
  if (typeof value === 'string') return value
  return String(value)
}

/**
 * Splits an error into a short title and a detail: the first line, without a leading
 * "fatal:" or a cross mark, is the title unless it is a single line of two sentences, whose
 * first (at most 91 characters) then becomes the title.
 */
export function splitMessage(value: unknown): SplitMessage {
  const text = messageOf(value).trim()
  const cut = text.indexOf('\n')
  const firstLine = cut < 0 ? text : text.slice(0, cut)
  const rest = cut < 0 ? '' : text.slice(cut + 1)
  const cleaned = firstLine
    .replace(/^(fatal|error|warning):\s*/i, '')
    .replace(/^[X✗✖!]\s+/u, '')
  const detail = rest.trim()
  const sentence = cleaned.match(/^.{0,90}?[.!?](?=\s|$)/su)?.[0]
  if (cut < 0 && sentence !== undefined && sentence.length < cleaned.length) {
    return { title: sentence.trim(), detail: cleaned.slice(sentence.length).trim() }
  }
  const title = cleaned.trim() || text
  return detail ? { title, detail } : { title }
}

export function operationName(operation: unknown): string {
  switch (operation) {
    case 'merge': return 'merge'
    case 'rebase': return 'rebase'
    case 'cherryPick': return 'cherry-pick'
    case 'revert': return 'revert'
    default: return 'operation'
  }
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`
}

export function pushOutcomeText(outcome: PushOutcome, done = 'Committed', plain = 'Pushed'): string {
  const lead = done ? `${done} and pushed` : plain
  switch (outcome.kind) {
    case 'pushed':
      return lead
    case 'tookInRemoteWorkFirst':
      return `${lead}, after pulling in ${plural(outcome.value, 'commit')} from the remote`
    case 'needsResolving': {
      const paths = outcome.value
      const files = paths.length === 0 ? 'this branch'
        : paths.length <= 2 ? paths.join(' and ')
        : `${paths.length} files`
      const head = done ? `${done}, but not pushed` : 'Not pushed'
      return `${head}: the remote's changes to ${files} clash with yours. Pull and resolve them, then push.`
    }
  }
}

/**
 * A push or pull put the uncommitted edits back over what came in (git's autostash) and they
 * clashed: the files hold both versions between conflict markers, and git kept the edits in
 * the stash as well. Said plainly, or the markers look like a successful push's work.
 */
export function returnedEditsText(paths: readonly string[]): string {
  const files = paths.length <= 2 ? paths.join(' and ') : `${paths.length} files`
  return `Your uncommitted edits to ${files} clash with the changes that came in: ` +
    'the conflict markers show both. Your edits are also kept in the stash, so nothing is lost.'
}

export function pruneReasonText(reason: PruneReason, sigil = '#'): string {
  switch (reason.kind) {
    case 'pullRequestMerged': return `${sigil}${reason.value} merged`
    case 'pullRequestClosed': return `${sigil}${reason.value} closed without merging`
    case 'upstreamGone': return 'remote branch deleted'
    case 'mergedIntoTrunk': return `merged into ${reason.value}`
    case 'stale': return `no commits in ${reason.value} days`
  }
}

export function isSettledCandidate(candidate: Pick<PruneCandidate, 'reason'>): boolean {
  const kind = candidate.reason.kind
  return kind === 'pullRequestMerged' || kind === 'mergedIntoTrunk' || kind === 'upstreamGone'
}

export function refusalShortText(refusal: PruneRefusal): string {
  switch (refusal.kind) {
    case 'unpushedCommits': return `${refusal.value} unpushed`
    case 'currentBranch': return 'checked out'
    case 'trunk': return 'trunk'
    case 'partOfStack': return 'in a stack'
    case 'checkedOutElsewhere': return 'in a worktree'
  }
}

export function refusalText(refusal: PruneRefusal): string {
  switch (refusal.kind) {
    case 'unpushedCommits':
      return `${refusal.value} ${refusal.value === 1 ? 'commit' : 'commits'} that exist nowhere else`
    case 'currentBranch': return 'checked out here'
    case 'trunk': return 'the trunk'
    case 'partOfStack': return 'part of a stack'
    case 'checkedOutElsewhere': return 'checked out in another worktree'
  }
}

export const isStaged = (s: FileStatus) => s.indexChange !== 'unmodified' && s.indexChange !== 'untracked'
export const isUnstaged = (s: FileStatus) => s.worktreeChange !== 'unmodified'
export const isConflicted = (s: FileStatus) => s.conflict !== null && s.conflict !== undefined

const units: [Intl.RelativeTimeFormatUnit, number][] = [
  ['second', 60], ['minute', 60], ['hour', 24], ['day', 7], ['week', 4.35], ['month', 12], ['year', Infinity],
]

// Made once: a list of commits formats a time per row, and each formatter costs far more to
// make than to use.
let relative: Intl.RelativeTimeFormat | null = null

/** "2 minutes ago", "yesterday"; "" for a value that is no time. */
export function relativeTime(value: number | string, now: number = Date.now()): string {
  const ms = typeof value === 'number' ? value * 1000 : Date.parse(value)
  if (!Number.isFinite(ms)) return ''
  let amount = Math.max(0, Math.round((now - ms) / 1000))
  let unit: Intl.RelativeTimeFormatUnit = 'second'
  for (const [name, limit] of units) {
    unit = name
    if (amount < limit) break
    amount /= limit
  }
  relative ??= new Intl.RelativeTimeFormat(undefined, { numeric: 'auto' })
  return relative.format(-Math.round(amount), unit)
}

export function fileManagerName(platform: string = globalThis.navigator?.platform ?? ''): string {
  if (platform.startsWith('Mac')) return 'Finder'
  if (platform.startsWith('Win')) return 'File Explorer'
  return 'Files'
}

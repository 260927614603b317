// The chains pane's records and the words it shows: badges and their hints, the merge
// button of a layer, the header's counts, and the order layers are listed in. Pure, so the
// pane only draws what these answer.
import { choiceStore } from '../stores/choice'
import { keys } from '../stores/storage'
import type { ChainView, CheckState, PullRequest } from '../records'

export type { ChainMergeOutcome, ChainView, MergeMethodWarning } from '../records'

export type StackDirection = 'tipFirst' | 'baseFirst'
export const stackDirection = choiceStore<StackDirection>(keys.stackDirection, 'tipFirst', ['tipFirst', 'baseFirst'] as const)

export type Tone = 'added' | 'removed' | 'conflict' | 'muted'
export interface BadgeLook { label: string; tone: Tone; hint: string }

const checkBadges: Record<CheckState, BadgeLook> = {
  passing: { label: 'Checks Passed', tone: 'added', hint: 'Every check on this one finished green' },
  failing: { label: 'Checks Failed', tone: 'removed', hint: 'At least one check failed — this cannot merge until it passes' },
  pending: { label: 'Checks Running', tone: 'conflict', hint: 'Still running; merging waits for the answer' },
  none: { label: 'No checks', tone: 'muted', hint: 'Nothing is configured to run here, which does not block merging' },
}

const blockerHints: Record<string, string> = {
  'required checks not done': 'GitHub will not merge this yet: a required check has not reported, or a workflow is waiting to be approved before it can run. Neither shows up among the checks above.',
  'needs approval': 'A review is required and has not arrived yet',
  'changes requested': 'Somebody asked for changes, which more approvals do not clear',
  'conflicts': 'This cannot merge until the conflicts are resolved',
  'draft': 'Drafts do not merge — mark it ready for review first',
  'needs rebase': 'The base has moved on and this must be rebased onto it',
  'not submitted': 'This layer has no pull request yet',
}

export function blockerHint(blocker: string): string {
  return blockerHints[blocker] ?? `Not ready to merge: ${blocker}`
}

function checkStateOf(request: PullRequest): CheckState {
  const state = request.checkState
  return state === 'passing' || state === 'failing' || state === 'pending' ? state : 'none'
}

/** The one status badge of a layer that is not a draft: its blocker, unless that is about checks. */
export function statusBadge(request: PullRequest, blocker: string | null): BadgeLook {
  if (blocker && blocker !== 'checks failing' && blocker !== 'checks running') {
    return { label: blocker, tone: 'conflict', hint: blockerHint(blocker) }
  }
  return checkBadges[checkStateOf(request)]
}

export const text = (request: PullRequest, key: 'title' | 'headRefName' | 'baseRefName' | 'url' | 'author'): string =>
  typeof request[key] === 'string' ? request[key] : ''

/** What the row action of the layer at `position` is. */
export function rowAction(chain: ChainView, position: number, gitHub: boolean): 'resolve' | 'merge' | null {
  if (chain.blockers[position] === 'conflicts') return 'resolve'
  if (gitHub && chain.mergeableUpTo[position]) return 'merge'
  return null
}

export function mergeLabel(position: number): string {
  return position === 0 ? 'Merge' : `Merge ${position + 1}`
}

export function mergeHint(chain: ChainView, position: number, sigil: string): string {
  const number = chain.pullRequests[position].number
  if (position === 0) return `Merge ${sigil}${number} into ${chain.trunk ?? 'trunk'}`
  return `Merge up to and including ${sigil}${number} — the ${position} below it go too`
}

/** The layers in the order they are listed, each with its position from the bottom. */
export function listedLayers(chain: ChainView, direction: StackDirection): { request: PullRequest; position: number }[] {
  const layers = chain.pullRequests.map((request, position) => ({ request, position }))
  return direction === 'baseFirst' ? layers : layers.reverse()
}

/** "Pull Requests", "Merge Requests", or "Changes" for a forge nobody recognised. */
export function paneTitle(changeNoun: string): string {
  const plural = changeNoun === 'change' ? 'changes' : `${changeNoun}s`
  return plural.replace(/(^|\s)\S/g, (first) => first.toUpperCase())
}

export function openCount(chains: ChainView[]): string {
  const total = chains.reduce((sum, chain) => sum + chain.pullRequests.length, 0)
  return `${total} open in ${chains.length} ${chains.length === 1 ? 'chain' : 'chains'}`
}

/** The most layers any chain has: what the merge-method warning is asked about. */
export function largestChain(chains: ChainView[]): number {
  return chains.reduce((most, chain) => Math.max(most, chain.pullRequests.length), 0)
}

// Whether the command palette is open, with which filter and typed text, and the views it
// offers: every area's, gathered by the shell.
import { computed, ref, shallowRef, type ComputedRef } from 'vue'
import type { Filter, PaletteView } from './contents'

export const paletteOpen = ref(false)
export const paletteFilter = ref<Filter>('all')
/** Text the palette opens with (the tour types into it). */
export const paletteSeed = ref('')

export function openPalette(filter: Filter): void {
  paletteFilter.value = filter
  paletteOpen.value = true
}

const sources = shallowRef<{ views: ComputedRef<PaletteView[]>; unavailable: ComputedRef<string[]> } | null>(null)

/** The shell names where the palette's views, and the ids that cannot run now, come from. */
export function offerInPalette(views: ComputedRef<PaletteView[]>, unavailable: ComputedRef<string[]>): void {
  sources.value = { views, unavailable }
}

export const paletteViews = computed(() => sources.value?.views.value ?? [])
export const paletteUnavailable = computed(() => sources.value?.unavailable.value ?? [])

// The welcome tour, drawn by driver.js while the onboarding store says it is open: each step
// darkens the page, scrolls its anchor to the middle and rings it (class `tour-highlight`), with the
// card beside it, never over it; a step with nothing to point at on this page shows the card alone.
// Any way of closing but "C'est parti" skips the tour.
import { driver, type Driver, type PopoverDOM } from "driver.js";
import "driver.js/dist/driver.css";
import { useEffect, useRef } from "react";

import { HAS_SEEN_TOUR_KEY, onboarding, useOnboarding } from "./onboarding-store";
import { TOUR_STEPS, targetOf } from "./tour-steps";

const HIGHLIGHT = "tour-highlight";
const AUTO_START_MS = 1000;

function decorate(popover: PopoverDOM, index: number): void {
  const step = TOUR_STEPS[index];
  if (!step) return;
  const icon = document.createElement("span");
  icon.className = "tour-icon";
  icon.textContent = step.icon;
  popover.title.prepend(icon);
  const bar = document.createElement("div");
  bar.className = "tour-progress";
  bar.setAttribute("aria-hidden", "true");
  const fill = document.createElement("div");
  fill.style.width = `${((index + 1) / TOUR_STEPS.length) * 100}%`;
  bar.append(fill);
  const count = document.createElement("p");
  count.className = "tour-count";
  count.textContent = `Étape ${index + 1} sur ${TOUR_STEPS.length}`;
  popover.description.before(bar, count);
  const skip = document.createElement("button");
  skip.type = "button";
  skip.className = "tour-skip";
  skip.textContent = "Passer la visite";
  skip.addEventListener("click", () => onboarding.skipTour());
  popover.footer.prepend(skip);
  if (index === TOUR_STEPS.length - 1) popover.nextButton.textContent = "✨ C'est parti";
}

function build(): Driver {
  let finishing = false;
  // The page may still be filling in while a step shows (the checklist above the dashboard arrives
  // after the figures): when its size changes, the ring and the card follow their anchor.
  const follow = new ResizeObserver(() => {
    if (tour.isActive()) tour.refresh();
  });
  follow.observe(document.body);
  const tour = driver({
    animate: true,
    smoothScroll: false,
    overlayColor: "#000",
    overlayOpacity: 0.5,
    stageRadius: 8,
    allowClose: true,
    showProgress: false,
    nextBtnText: "Suivant",
    prevBtnText: "Précédent",
    doneBtnText: "C'est parti",
    closeBtnLabel: "Fermer la visite",
    popoverClass: "brindle-tour",
    popoverOffset: 12,
    steps: TOUR_STEPS.map((s) => ({
      // Looked for when the step shows, so that it follows the header's layout of the moment.
      element: s.targets ? () => targetOf(s) as Element : undefined,
      skipMissingElement: false,
      popover: {
        title: s.title,
        description: s.description,
        side: "bottom" as const,
        align: "start" as const,
        showButtons: s.id === "welcome" ? ["next", "close"] : ["next", "previous", "close"],
      },
    })),
    onPopoverRender: (popover, { state }) => decorate(popover, state.activeIndex ?? 0),
    onHighlighted: (element) => {
      if (!element) return;
      element.classList.add(HIGHLIGHT);
      // An anchor partly off screen is brought to the middle at once, then the ring and the card are
      // placed again where it landed (placed before the move, they would be left where it was).
      const r = element.getBoundingClientRect();
      if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {
        element.scrollIntoView({ behavior: "instant", block: "center" });
        requestAnimationFrame(() => tour.refresh());
      }
    },
    onDeselected: (element) => element?.classList.remove(HIGHLIGHT),
    onNextClick: () => {
      if (tour.isLastStep()) {
        finishing = true;
        onboarding.completeTour();
        return;
      }
      onboarding.nextTourStep();
    },
    onPrevClick: () => onboarding.previousTourStep(),
    onDestroyStarted: () => {
      // Escape, the close button or a click outside: the tour is skipped.
      if (!finishing && onboarding.getState().showWelcomeTour) onboarding.skipTour();
      else tour.destroy();
    },
    onDestroyed: () => {
      follow.disconnect();
      document.querySelectorAll(`.${HIGHLIGHT}`).forEach((e) => e.classList.remove(HIGHLIGHT));
    },
  });
  return tour;
}

/** Follows the onboarding store: opens, moves and closes the tour. */
export function WelcomeTour() {
  const open = useOnboarding((s) => s.showWelcomeTour);
  const step = useOnboarding((s) => s.currentTourStep);
  const current = useRef<Driver | null>(null);

  useEffect(() => {
    if (!open) return undefined;
    const tour = build();
    current.current = tour;
    tour.drive(Math.min(onboarding.getState().currentTourStep, TOUR_STEPS.length - 1));
    return () => {
      current.current = null;
      if (tour.isActive()) tour.destroy();
    };
  }, [open]);

  useEffect(() => {
    const tour = current.current;
    if (open && tour?.isActive() && tour.getActiveIndex() !== step) tour.moveTo(Math.min(step, TOUR_STEPS.length - 1));
  }, [open, step]);

  return null;
}

/** Starts the tour once, a second after the dashboard shows, unless the checklist was closed. */
export function useAutomaticTour(): void {
  useEffect(() => {
    if (window.localStorage.getItem(HAS_SEEN_TOUR_KEY) !== null || onboarding.getState().dismissedAt) return undefined;
    const timer = setTimeout(() => {
      onboarding.startWelcomeTour();
      window.localStorage.setItem(HAS_SEEN_TOUR_KEY, "true");
    }, AUTO_START_MS);
    return () => clearTimeout(timer);
  }, []);
}

// The welcome tour, drawn by driver.js while the onboarding store says it is open: each step
// darkens the page, scrolls its anchor to the middle and rings it (class `tour-highlight`); a step
// whose anchor is not on this page shows the dialog alone. Any way of closing but "Get Started"
// skips the tour.
import { driver, type Driver, type PopoverDOM } from "driver.js";
import "driver.js/dist/driver.css";
import { useEffect, useRef } from "react";

import { HAS_SEEN_TOUR_KEY, onboarding, useOnboarding } from "./onboarding-store";
import { TOUR_STEPS } from "./tour-steps";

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
  const fill = document.createElement("div");
  fill.style.width = `${((index + 1) / TOUR_STEPS.length) * 100}%`;
  bar.append(fill);
  popover.description.before(bar);
  const skip = document.createElement("button");
  skip.type = "button";
  skip.className = "tour-skip";
  skip.textContent = "Skip tour";
  skip.addEventListener("click", () => onboarding.skipTour());
  popover.footer.prepend(skip);
  if (index === TOUR_STEPS.length - 1) popover.nextButton.textContent = "✨ Get Started";
}

function build(): Driver {
  let finishing = false;
  const tour = driver({
    animate: true,
    smoothScroll: true,
    overlayColor: "#000",
    overlayOpacity: 0.5,
    stageRadius: 8,
    allowClose: true,
    showProgress: true,
    progressText: "Step {{current}} of {{total}}",
    nextBtnText: "Next",
    prevBtnText: "Back",
    doneBtnText: "Get Started",
    popoverClass: "brindle-tour",
    steps: TOUR_STEPS.map((s) => ({
      element: s.target,
      skipMissingElement: false,
      popover: { title: s.title, description: s.description, showButtons: s.id === "welcome" ? ["next", "close"] : ["next", "previous", "close"] },
    })),
    onPopoverRender: (popover, { state }) => decorate(popover, state.activeIndex ?? 0),
    onHighlighted: (element) => {
      element?.classList.add(HIGHLIGHT);
      element?.scrollIntoView({ behavior: "smooth", block: "center" });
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
    onDestroyed: () => document.querySelectorAll(`.${HIGHLIGHT}`).forEach((e) => e.classList.remove(HIGHLIGHT)),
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

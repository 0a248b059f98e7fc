import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@/styles.css";
import { LandingPage } from "./landing-page";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LandingPage />
  </StrictMode>,
);

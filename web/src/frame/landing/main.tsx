import { mountPage } from "../root-frame";
import { LandingPage } from "./landing-page";

mountPage(<LandingPage />);
